/*
 * A line host written in C99 against pcb_classifier.h alone: it classifies
 * image files one after another with one classifier (so the colour weights
 * carry over, as in one pcb-classify run) and prints one JSON line per image
 * with the record and the verdict, in pcb-classify --json's fields.
 *
 *   c_host [--pixels] [--tolerant] [--weights POLICY] [--text TEXT]
 *          --reference DIR [--reference DIR ...] IMAGE...
 *
 * With --pixels an IMAGE is a binary PPM (P6, 8-bit RGB), which the host
 * turns into BGR rows with padding at their end (stride > width x 3) and
 * hands over with pcb_classify; otherwise the library reads the file.
 * Exit status: 0 when every call succeeded, 1 on a failed call (its message
 * on standard error), 2 for a usage error.
 */

#include <pcb_classifier.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_REFERENCES 16
#define ROW_PADDING 13

static void print_text(const char* text)
{
    const unsigned char* c;
    putchar('"');
    for (c = (const unsigned char*)text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            printf("\\%c", *c);
        else if (*c < 0x20)
            printf("\\u%04x", *c);
        else
            putchar(*c);
    }
    putchar('"');
}

static void print_values(const pcb_result* result, size_t candidate, int rotated)
{
    const float* values = NULL;
    const size_t count = pcb_result_values(result, candidate, rotated, &values);
    size_t i;
    putchar('[');
    for (i = 0; i < count; ++i)
        printf("%s%.17g", i == 0 ? "" : ",", (double)values[i]);
    putchar(']');
}

static void print_result(const char* image, const pcb_result* result, const pcb_verdict* verdict)
{
    size_t candidate;
    printf("{\"image\":");
    print_text(image);
    printf(",\"kind\":%d,\"status\":%d,\"metadata\":{\"text\":", pcb_result_kind(result), pcb_result_status(result));
    print_text(pcb_result_text(result));
    printf(",\"number0\":%d,\"number1\":%d},\"candidates\":[", pcb_result_number0(result),
           pcb_result_number1(result));
    for (candidate = 0; candidate < pcb_result_candidate_count(result); ++candidate) {
        printf("%s{\"primaryId\":", candidate == 0 ? "" : ",");
        print_text(pcb_result_primary_id(result, candidate));
        printf(",\"secondaryId\":");
        print_text(pcb_result_secondary_id(result, candidate));
        printf(",\"originValues\":");
        print_values(result, candidate, 0);
        printf(",\"rotatedValues\":");
        print_values(result, candidate, 1);
        putchar('}');
    }
    printf("],\"verdict\":{\"primaryId\":");
    print_text(verdict->primary_id);
    printf(",\"secondaryId\":");
    print_text(verdict->secondary_id);
    printf(",\"orientation\":");
    print_text(verdict->orientation);
    printf(",\"score\":%.17g,\"margin\":%.17g}}\n", verdict->score, verdict->margin);
}

/* The next token of a PPM header: whitespace and comments skipped. */
static int ppm_number(FILE* file, long* value)
{
    int c = fgetc(file);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#') {
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = fgetc(file);
        c = fgetc(file);
    }
    if (c < '0' || c > '9')
        return 0;
    *value = 0;
    while (c >= '0' && c <= '9') {
        *value = *value * 10 + (c - '0');
        if (*value > 100000)
            return 0;
        c = fgetc(file);
    }
    return 1; /* the one whitespace byte after the number is consumed */
}

/* Reads a P6 file into BGR rows stride bytes apart; NULL on failure. */
static unsigned char* read_ppm(const char* path, int* width, int* height, size_t* stride)
{
    FILE* file = fopen(path, "rb");
    unsigned char* pixels = NULL;
    long w = 0, h = 0, maximum = 0, y, x;
    if (file == NULL)
        return NULL;
    if (fgetc(file) == 'P' && fgetc(file) == '6' && ppm_number(file, &w) && ppm_number(file, &h) &&
        ppm_number(file, &maximum) && maximum == 255 && w > 0 && h > 0) {
        *width = (int)w;
        *height = (int)h;
        *stride = (size_t)w * 3 + ROW_PADDING;
        pixels = (unsigned char*)malloc(*stride * (size_t)h);
        for (y = 0; pixels != NULL && y < h; ++y) {
            unsigned char* row = pixels + (size_t)y * *stride;
            if (fread(row, 3, (size_t)w, file) != (size_t)w) {
                free(pixels);
                pixels = NULL;
                break;
            }
            for (x = 0; x < w; ++x) { /* RGB to BGR */
                const unsigned char red = row[3 * x];
                row[3 * x] = row[3 * x + 2];
                row[3 * x + 2] = red;
            }
            memset(row + 3 * w, 0xA5, ROW_PADDING); /* never read as pixels */
        }
    }
    fclose(file);
    return pixels;
}

static int classify_image(pcb_classifier* classifier, const char* image, int pixels_mode, const char* text,
                          pcb_result** result)
{
    int width = 0, height = 0, status;
    size_t stride = 0;
    unsigned char* pixels;
    if (!pixels_mode)
        return pcb_classify_file(classifier, image, text, 3, 4, result);
    pixels = read_ppm(image, &width, &height, &stride);
    if (pixels == NULL) {
        fprintf(stderr, "c_host: cannot read PPM '%s'\n", image);
        return -1;
    }
    status = pcb_classify(classifier, pixels, width, height, stride, 3, text, 3, 4, result);
    free(pixels);
    return status;
}

/* The library's progress lines go to standard error: standard output is the records'. */
static void progress_to_stderr(const char* text, void* user)
{
    fputs(text, (FILE*)user);
}

static int usage(void)
{
    fprintf(stderr, "usage: c_host [--pixels] [--tolerant] [--weights POLICY] [--text TEXT] "
                    "--reference DIR... IMAGE...\n");
    return 2;
}

int main(int argc, char** argv)
{
    pcb_dataset* datasets[MAX_REFERENCES];
    size_t count = 0, i;
    pcb_classifier* classifier = NULL;
    const char* weights = NULL;
    const char* text = "";
    int pixels_mode = 0, tolerant = 0, failed = 0, arg = 1;

    pcb_set_progress_line_sink(progress_to_stderr, stderr);

    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strcmp(argv[arg], "--pixels") == 0) {
            pixels_mode = 1;
        } else if (strcmp(argv[arg], "--tolerant") == 0) {
            tolerant = 1;
        } else if (strcmp(argv[arg], "--weights") == 0 && arg + 1 < argc) {
            weights = argv[++arg];
        } else if (strcmp(argv[arg], "--text") == 0 && arg + 1 < argc) {
            text = argv[++arg];
        } else if (strcmp(argv[arg], "--reference") == 0 && arg + 1 < argc && count < MAX_REFERENCES) {
            if (pcb_dataset_load(argv[++arg], &datasets[count]) != PCB_OK) {
                fprintf(stderr, "c_host: %s\n", pcb_last_error());
                failed = 1;
                break;
            }
            ++count;
        } else {
            return usage();
        }
    }
    if (!failed && (count == 0 || arg == argc))
        return usage();
    if (!failed && pcb_classifier_create(datasets, count, &classifier) != PCB_OK) {
        fprintf(stderr, "c_host: %s\n", pcb_last_error());
        failed = 1;
    }
    for (i = 0; i < count; ++i)
        pcb_dataset_free(datasets[i]); /* the classifier keeps what it needs */
    if (!failed && ((weights != NULL && pcb_classifier_set_weights_policy(classifier, weights) != PCB_OK) ||
                    pcb_classifier_set_tolerant(classifier, tolerant) != PCB_OK)) {
        fprintf(stderr, "c_host: %s\n", pcb_last_error());
        failed = 1;
    }
    for (; !failed && arg < argc; ++arg) {
        pcb_result* result = NULL;
        pcb_verdict verdict;
        if (classify_image(classifier, argv[arg], pixels_mode, text, &result) != PCB_OK ||
            (tolerant ? pcb_result_counting_verdict(result, NULL, &verdict)
                      : pcb_result_verdict(result, &verdict)) != PCB_OK) {
            fprintf(stderr, "c_host: %s\n", pcb_last_error());
            failed = 1;
        } else {
            print_result(argv[arg], result, &verdict);
        }
        pcb_result_free(result);
    }
    pcb_classifier_free(classifier);
    return failed;
}
