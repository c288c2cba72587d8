# The binding's C# sources, for the build here and for packaging them (the
# assembly's AssemblyInfo.cs is configured from AssemblyInfo.cs.in beside them).
set(PCB_DOTNET_SOURCES "")
foreach(source Calls Classifier Handles Library NativeMethods PcbException ReferenceData Result Utf8 Verdict WeightsPolicy)
  list(APPEND PCB_DOTNET_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cs)
endforeach()
