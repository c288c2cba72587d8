#ifndef PCB_CLASSIFIER_H
#define PCB_CLASSIFIER_H

/*
 * The library's plain C interface, for hosts built with another compiler than
 * the library's (MSVC against the MinGW-built DLL) or written in another
 * language (C#, LabVIEW, Delphi, Python's ctypes). It is a thin layer over
 * the C++ classes: records, colour weight updates and log lines are those of
 * the C++ interface for the same calls.
 *
 * Every function uses the platform's C calling convention and is exported
 * under its plain name. No C++ exception and no C++ type crosses it. Texts
 * are UTF-8 and NUL-terminated; paths are UTF-8 on every platform.
 *
 * The calls that return int return PCB_OK (0) on success and one of the codes
 * below on failure; then their out-handle is set to NULL (where they have
 * one) and pcb_last_error() says why in one line. The readers of a result
 * return NULL or 0 on a NULL or out-of-range argument and leave a message
 * too.
 */

#include <PCBClassifierExport.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Failure codes. */
#define PCB_OK 0
#define PCB_ERROR_ARGUMENT 1  /* a NULL handle or pointer, a size, stride or channel count that does not fit, an unknown setting */
#define PCB_ERROR_DATASET 2   /* a reference data set that cannot be read */
#define PCB_ERROR_IMAGE 3     /* an image file that cannot be read or decoded */
#define PCB_ERROR_CLASSIFY 4  /* classify refused the image or failed on it (an OpenCV error, a station document's type error) */
#define PCB_ERROR_RECORD 5    /* bytes that do not hold a whole result record */
#define PCB_ERROR_MEMORY 6    /* memory ran out */
#define PCB_ERROR_INTERNAL 7  /* any other failure inside the library */

typedef struct pcb_dataset pcb_dataset;        /* opaque: one product's reference data set */
typedef struct pcb_classifier pcb_classifier;  /* opaque */
typedef struct pcb_result pcb_result;          /* opaque: one decoded result record */

/* "V<major>.<minor>.<patch>", as pcb-classify --version prints it. */
PCBCLASSIFIER_EXPORT const char* pcb_version(void);
/* The calling thread's message for its last failed call, "" if none. Valid
   until the thread's next call of this interface. */
PCBCLASSIFIER_EXPORT const char* pcb_last_error(void);

/* Reads a reference data set folder (manifest dataset.json and its templates). */
PCBCLASSIFIER_EXPORT int pcb_dataset_load(const char* folder, pcb_dataset** out);
PCBCLASSIFIER_EXPORT void pcb_dataset_free(pcb_dataset* dataset); /* NULL is ignored */

/* A classifier over count data sets (datasets may be NULL when count is 0:
   every record then has status -3). It keeps what it needs, so the data set
   handles may be freed afterwards. One classifier may be used from several
   threads at once: its calls run one after another, as the C++ classifier
   requires; classifiers created separately classify side by side. */
PCBCLASSIFIER_EXPORT int pcb_classifier_create(pcb_dataset* const* datasets, size_t count, pcb_classifier** out);
PCBCLASSIFIER_EXPORT void pcb_classifier_free(pcb_classifier* classifier); /* NULL is ignored */

/* Which calls may rescale a product's colour weights: "every-call" (the
   default), "when-recognised" or "fixed". */
PCBCLASSIFIER_EXPORT int pcb_classifier_set_weights_policy(pcb_classifier* classifier, const char* policy);
/* on non-zero: the tolerant second look, started from one target where a
   pass matched fewer than two (pcb-classify --tolerant); the classifier then
   keeps every pass's facts in its results, for pcb_result_counting_verdict
   and pcb_result_pass. Off (0) by default. The record is the same either way. */
PCBCLASSIFIER_EXPORT int pcb_classifier_set_tolerant(pcb_classifier* classifier, int on);

/* The most pixels an image file's header may declare for pcb_classify_file,
   which refuses a larger one before decoding it: 100 000 000 unless set. */
PCBCLASSIFIER_EXPORT int pcb_classifier_set_max_file_pixels(pcb_classifier* classifier, uint64_t max_pixels);

/* Classifies an 8-bit image of channels 1, 3 or 4 (grey, BGR, BGRA: the
   layouts of an OpenCV image) whose rows lie stride bytes apart. The pixels
   are read during the call only, never kept or changed. text (NULL for ""),
   number0 and number1 come back in the record's metadata. */
PCBCLASSIFIER_EXPORT int pcb_classify(pcb_classifier* classifier, const unsigned char* pixels, int width, int height,
                           size_t stride, int channels, const char* text, int number0, int number1,
                           pcb_result** out);
/* Decodes the image file as pcb-classify does (8-bit colour) and classifies it. */
PCBCLASSIFIER_EXPORT int pcb_classify_file(pcb_classifier* classifier, const char* image_path, const char* text,
                                int number0, int number1, pcb_result** out);

/* The encoded record: a square 8-bit matrix of side x side bytes, row after
   row, as the C++ classify returns it; for hosts that store records. */
PCBCLASSIFIER_EXPORT int pcb_result_record(const pcb_result* result, const unsigned char** bytes, size_t* side);
/* Reads a stored record back: size bytes of a square record (size = side x side). */
PCBCLASSIFIER_EXPORT int pcb_result_decode(const unsigned char* bytes, size_t size, pcb_result** out);
PCBCLASSIFIER_EXPORT void pcb_result_free(pcb_result* result); /* NULL is ignored */

/* Reading a result; texts and arrays stay valid until the result is freed. */
PCBCLASSIFIER_EXPORT int pcb_result_status(const pcb_result* result); /* the record's status: 1, -1, -3 ...; 0 for NULL */
PCBCLASSIFIER_EXPORT int pcb_result_kind(const pcb_result* result);
PCBCLASSIFIER_EXPORT const char* pcb_result_text(const pcb_result* result); /* the metadata as the record holds it */
PCBCLASSIFIER_EXPORT int pcb_result_number0(const pcb_result* result);
PCBCLASSIFIER_EXPORT int pcb_result_number1(const pcb_result* result);
PCBCLASSIFIER_EXPORT size_t pcb_result_candidate_count(const pcb_result* result);
PCBCLASSIFIER_EXPORT const char* pcb_result_primary_id(const pcb_result* result, size_t candidate);
PCBCLASSIFIER_EXPORT const char* pcb_result_secondary_id(const pcb_result* result, size_t candidate);
/* The candidate's per-target scores, upright (rotated 0: originValues) or
   turned by 180 degrees (rotated 1: rotatedValues); *values is NULL when
   there are none. */
PCBCLASSIFIER_EXPORT size_t pcb_result_values(const pcb_result* result, size_t candidate, int rotated, const float** values);

typedef struct pcb_verdict {
    const char* primary_id;   /* "" when orientation is "none" */
    const char* secondary_id;
    const char* orientation;  /* "upright", "rotated180" or "none" */
    double score;             /* the best pass's share of found targets */
    double margin;            /* its share minus the runner-up's */
} pcb_verdict;

/* How a verdict decides (see the verdict's documentation). */
typedef struct pcb_verdict_rule {
    float accept_score;   /* a value above it is a found target */
    double min_share;     /* the best pass finds at least this share */
    double min_margin;    /* and stands this much above the runner-up */
    int trust_exact_one;  /* non-zero: a value of exactly 1.0 counts as found */
    int min_found;        /* the counting verdict's least number of found targets */
} pcb_verdict_rule;

/* The default rule, as pcb-classify uses it. */
PCBCLASSIFIER_EXPORT void pcb_verdict_rule_default(pcb_verdict_rule* rule);

/* The verdict of the default rule. */
PCBCLASSIFIER_EXPORT int pcb_result_verdict(const pcb_result* result, pcb_verdict* out);
/* The verdict of a rule of the host's (NULL for the default). */
PCBCLASSIFIER_EXPORT int pcb_result_verdict_ruled(const pcb_result* result, const pcb_verdict_rule* rule, pcb_verdict* out);
/* The counting verdict from the record and its passes' facts, as
   pcb-classify --tolerant gives it (rule NULL for the default); a result
   without facts counts its record values alone. */
PCBCLASSIFIER_EXPORT int pcb_result_counting_verdict(const pcb_result* result, const pcb_verdict_rule* rule, pcb_verdict* out);

/* What one pass did, for results of a tolerant classifier. */
typedef struct pcb_pass {
    size_t candidate;
    int rotated;             /* 0 upright, 1 turned by 180 degrees */
    int state;               /* 1 present, -2 too few found, 2 nothing to judge, -1 no targets */
    float score;
    size_t targets;          /* targets in the pass's match list */
    size_t matched;          /* of them matched */
    int second_look_ran;     /* non-zero when the tolerant second look placed the board */
    int second_look_found;   /* targets the second look found */
} pcb_pass;

/* The number of passes whose facts the result holds (0 unless tolerant). */
PCBCLASSIFIER_EXPORT size_t pcb_result_pass_count(const pcb_result* result);
PCBCLASSIFIER_EXPORT int pcb_result_pass(const pcb_result* result, size_t index, pcb_pass* out);

/* Where the library's progress lines go (the stretching's "Info: ..." lines,
   each with its line end, and its failure text), for the whole process: sink
   gets each text whole, with user as given, on the threads the library works
   on, possibly several at once. NULL gives them back to standard output. */
typedef void (*pcb_progress_line_sink)(const char* text, void* user);
PCBCLASSIFIER_EXPORT void pcb_set_progress_line_sink(pcb_progress_line_sink sink, void* user);

/* For hosts whose code must not run on the library's threads (Mono waits at
   exit for every thread that ran its code, and the library's threads live as
   long as the process): the texts are kept, in order, instead of written to a
   sink or standard output, until pcb_take_progress_lines calls sink with each
   of them on the calling thread, oldest first, and forgets them. Setting a
   sink (or NULL) ends the keeping and drops the texts not taken. */
PCBCLASSIFIER_EXPORT void pcb_keep_progress_lines(void);
PCBCLASSIFIER_EXPORT int pcb_take_progress_lines(pcb_progress_line_sink sink, void* user);

#ifdef __cplusplus
}
#endif

#endif /* PCB_CLASSIFIER_H */
