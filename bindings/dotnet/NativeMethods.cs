using System;
using System.Runtime.InteropServices;

namespace PcbClassifier
{
    // The calls of pcb_classifier.h, as the library exports them. Texts and
    // paths go in as NUL-terminated UTF-8 byte arrays and come back as
    // pointers that Utf8 reads; blittable arrays are pinned for the call, not
    // copied. The SafeHandle parameters keep a handle from being freed while
    // a call on another thread still uses it.
    internal static class NativeMethods
    {
        // Both runtimes add the platform's file name ending to a name without
        // one: libPCBClassifier.so on Linux, libPCBClassifier.dll on Windows.
        private const string LibraryName = "libPCBClassifier";

        [StructLayout(LayoutKind.Sequential)]
        internal struct VerdictRule
        {
            public float AcceptScore;
            public double MinShare;
            public double MinMargin;
            public int TrustExactOne;
            public int MinFound;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct Verdict
        {
            public IntPtr PrimaryId;
            public IntPtr SecondaryId;
            public IntPtr Orientation;
            public double Score;
            public double Margin;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct Pass
        {
            public UIntPtr Candidate;
            public int Rotated;
            public int State;
            public float Score;
            public UIntPtr Targets;
            public UIntPtr Matched;
            public int SecondLookRan;
            public int SecondLookFound;
        }

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void ProgressLineSink(IntPtr text, IntPtr user);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr pcb_version();

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr pcb_last_error();

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_dataset_load(byte[] folder, out DatasetHandle dataset);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void pcb_dataset_free(IntPtr dataset);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_classifier_create(IntPtr[] datasets, UIntPtr count,
                                                         out ClassifierHandle classifier);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void pcb_classifier_free(IntPtr classifier);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_classifier_set_weights_policy(ClassifierHandle classifier, byte[] policy);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_classifier_set_tolerant(ClassifierHandle classifier, int on);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_classifier_set_max_file_pixels(ClassifierHandle classifier, ulong maxPixels);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_classify(ClassifierHandle classifier, byte[] pixels, int width, int height,
                                                UIntPtr stride, int channels, byte[] text, int number0, int number1,
                                                out ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_classify_file(ClassifierHandle classifier, byte[] imagePath, byte[] text,
                                                     int number0, int number1, out ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_record(ResultHandle result, out IntPtr bytes, out UIntPtr side);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_decode(byte[] bytes, UIntPtr size, out ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void pcb_result_free(IntPtr result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_status(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_kind(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr pcb_result_text(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_number0(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_number1(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern UIntPtr pcb_result_candidate_count(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr pcb_result_primary_id(ResultHandle result, UIntPtr candidate);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr pcb_result_secondary_id(ResultHandle result, UIntPtr candidate);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern UIntPtr pcb_result_values(ResultHandle result, UIntPtr candidate, int rotated,
                                                         out IntPtr values);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void pcb_verdict_rule_default(out VerdictRule rule);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_verdict_ruled(ResultHandle result, ref VerdictRule rule,
                                                            out Verdict verdict);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_counting_verdict(ResultHandle result, ref VerdictRule rule,
                                                               out Verdict verdict);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern UIntPtr pcb_result_pass_count(ResultHandle result);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_result_pass(ResultHandle result, UIntPtr index, out Pass pass);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void pcb_set_progress_line_sink(ProgressLineSink sink, IntPtr user);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void pcb_keep_progress_lines();

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int pcb_take_progress_lines(ProgressLineSink sink, IntPtr user);
    }
}
