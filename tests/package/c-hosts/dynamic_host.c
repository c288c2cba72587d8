/*
 * A host that links nothing of the library: it loads libPCBClassifier.dll at
 * run time and finds the C interface's calls by their plain names, as hosts
 * in C#, LabVIEW or Delphi do, then classifies one board file. It takes its
 * arguments as Windows hands them over, in UTF-16, and gives the library
 * their paths in UTF-8, as the interface takes them on every platform.
 *
 *   dynamic_host BOARD REFERENCE...   (built with -municode)
 *
 * It prints the library's version and the board's verdict. A DLL or call it
 * cannot find, or a call that fails, ends it with one line on standard error
 * and exit status 1.
 */

#include <pcb_classifier.h> /* the handle and verdict types only: no call is linked */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#define MAX_REFERENCES 8

typedef const char* (*text_call)(void);
typedef int (*dataset_load_call)(const char*, pcb_dataset**);
typedef void (*dataset_free_call)(pcb_dataset*);
typedef int (*classifier_create_call)(pcb_dataset* const*, size_t, pcb_classifier**);
typedef void (*classifier_free_call)(pcb_classifier*);
typedef int (*classify_file_call)(pcb_classifier*, const char*, const char*, int, int, pcb_result**);
typedef int (*result_status_call)(const pcb_result*);
typedef int (*result_verdict_call)(const pcb_result*, pcb_verdict*);
typedef void (*result_free_call)(pcb_result*);

static HMODULE library;

static void fail(const char* what, const char* why)
{
    fprintf(stderr, "dynamic_host: %s: %s\n", what, why);
    exit(1);
}

/* The call of that plain name; GetProcAddress's type is a stand-in for any. */
static void (*find(const char* name))(void)
{
    FARPROC call = GetProcAddress(library, name);
    if (call == NULL)
        fail(name, "libPCBClassifier.dll exports no such call");
    return (void (*)(void))call;
}

#define FIND(type, name) ((type)find(name))

static char* utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char* converted = size > 0 ? (char*)malloc((size_t)size) : NULL;
    if (converted == NULL || WideCharToMultiByte(CP_UTF8, 0, text, -1, converted, size, NULL, NULL) != size)
        fail("an argument", "cannot be converted to UTF-8");
    return converted;
}

int wmain(int argc, wchar_t** argv)
{
    char* board;
    pcb_dataset* datasets[MAX_REFERENCES];
    pcb_classifier* classifier = NULL;
    pcb_result* result = NULL;
    pcb_verdict verdict;
    text_call version, last_error;
    dataset_load_call dataset_load;
    dataset_free_call dataset_free;
    classifier_create_call classifier_create;
    classifier_free_call classifier_free;
    classify_file_call classify_file;
    result_status_call result_status;
    result_verdict_call result_verdict;
    result_free_call result_free;
    int count, i;

    if (argc < 3 || argc - 2 > MAX_REFERENCES) {
        fprintf(stderr, "usage: dynamic_host BOARD REFERENCE...\n");
        return 2;
    }
    library = LoadLibraryW(L"libPCBClassifier.dll");
    if (library == NULL)
        fail("libPCBClassifier.dll", "cannot be loaded");
    version = FIND(text_call, "pcb_version");
    last_error = FIND(text_call, "pcb_last_error");
    dataset_load = FIND(dataset_load_call, "pcb_dataset_load");
    dataset_free = FIND(dataset_free_call, "pcb_dataset_free");
    classifier_create = FIND(classifier_create_call, "pcb_classifier_create");
    classifier_free = FIND(classifier_free_call, "pcb_classifier_free");
    classify_file = FIND(classify_file_call, "pcb_classify_file");
    result_status = FIND(result_status_call, "pcb_result_status");
    result_verdict = FIND(result_verdict_call, "pcb_result_verdict");
    result_free = FIND(result_free_call, "pcb_result_free");

    printf("version %s\n", version());
    count = argc - 2;
    for (i = 0; i < count; ++i) {
        char* folder = utf8(argv[2 + i]);
        if (dataset_load(folder, &datasets[i]) != PCB_OK)
            fail("pcb_dataset_load", last_error());
        free(folder);
    }
    if (classifier_create(datasets, (size_t)count, &classifier) != PCB_OK)
        fail("pcb_classifier_create", last_error());
    for (i = 0; i < count; ++i)
        dataset_free(datasets[i]);
    board = utf8(argv[1]);
    if (classify_file(classifier, board, "dynamic", 1, 2, &result) != PCB_OK)
        fail("pcb_classify_file", last_error());
    free(board);
    if (result_verdict(result, &verdict) != PCB_OK)
        fail("pcb_result_verdict", last_error());
    printf("status %d verdict %s/%s %s (score %.3f, margin %.3f)\n", result_status(result), verdict.primary_id,
           verdict.secondary_id, verdict.orientation, verdict.score, verdict.margin);
    result_free(result);
    classifier_free(classifier);
    FreeLibrary(library);
    return 0;
}
