using System;

namespace PcbClassifier
{
    /// <summary>What holds for the whole process: the library's version and its progress lines.</summary>
    public static class Library
    {
        // The library keeps the texts and the binding takes them on the
        // host's threads: Mono waits at exit for every thread that ran managed
        // code, and the library's threads, which cause the texts, never end.
        private static readonly NativeMethods.ProgressLineSink PassOn = PassOnText;
        private static readonly object SinkTurn = new object();
        private static volatile Action<string> hostSink;

        /// <summary>"V&lt;major&gt;.&lt;minor&gt;.&lt;patch&gt;", as pcb-classify --version prints it.</summary>
        public static string Version => Utf8.FromNative(NativeMethods.pcb_version());

        /// <summary>
        /// Hands the library's progress lines (the stretching's "Info: ..." lines, each with its line
        /// end, and its failure text) to sink instead of standard output, for every classifier of the
        /// process; null gives them back to standard output. The sink gets each text whole, in order,
        /// on the thread of a classifier's call, before the call returns; when several threads
        /// classify at once it may be called from several of them together, and a text may arrive
        /// with another thread's call. An exception thrown by the sink is written to standard error.
        /// </summary>
        public static void SetProgressLineSink(Action<string> sink)
        {
            lock (SinkTurn)
            {
                TakeProgressLines(); // the texts kept so far go to the sink they were kept for
                hostSink = sink;
                if (sink == null)
                    NativeMethods.pcb_set_progress_line_sink(null, IntPtr.Zero);
                else
                    NativeMethods.pcb_keep_progress_lines();
            }
        }

        // Hands the texts kept so far to the host's sink, on the calling thread.
        internal static void TakeProgressLines()
        {
            if (hostSink != null)
                Calls.Check(NativeMethods.pcb_take_progress_lines(PassOn, IntPtr.Zero));
        }

        // No exception may travel through the library's frames.
        private static void PassOnText(IntPtr text, IntPtr user)
        {
            try
            {
                hostSink?.Invoke(Utf8.FromNative(text));
            }
            catch (Exception e)
            {
                Console.Error.WriteLine("PcbClassifier: the progress line sink failed: " + e.Message);
            }
        }
    }
}
