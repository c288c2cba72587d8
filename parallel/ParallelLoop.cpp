#include "ParallelLoop.h"

#include <PCBTeaching.h>

void runOnThreads(int count, const std::function<void(int)>& body)
{
    parallelFor(count, body);
}
