using System;

namespace PcbClassifier
{
    /// <summary>Why a call of the library failed: the codes of pcb_classifier.h.</summary>
    public enum PcbError
    {
        /// <summary>A handle, size, stride, channel count, text or setting that does not fit.</summary>
        Argument = 1,
        /// <summary>A reference data set that cannot be read.</summary>
        Dataset = 2,
        /// <summary>An image file that cannot be read or decoded.</summary>
        Image = 3,
        /// <summary>The classification refused the image or failed on it.</summary>
        Classify = 4,
        /// <summary>Bytes that do not hold a whole result record.</summary>
        Record = 5,
        /// <summary>Memory ran out.</summary>
        Memory = 6,
        /// <summary>Any other failure inside the library.</summary>
        Internal = 7,
    }

    /// <summary>A failed call: the library's code and its one-line message.</summary>
    public sealed class PcbException : Exception
    {
        /// <summary>A failure with its code and message.</summary>
        public PcbException(PcbError code, string message) : base(message)
        {
            Code = code;
        }

        /// <summary>The library's failure code.</summary>
        public PcbError Code { get; }

        // The calling thread's last failure, which the library keeps until
        // that thread's next call: read at once after the failed call.
        internal static PcbException FromLibrary(int code)
        {
            return new PcbException((PcbError)code, Utf8.FromNative(NativeMethods.pcb_last_error()));
        }
    }
}
