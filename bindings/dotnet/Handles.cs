using System;
using System.Runtime.InteropServices;

namespace PcbClassifier
{
    // The library's opaque handles. The marshaller creates them from the
    // calls' out-handles (NULL after a failed call is an invalid handle,
    // never freed) and frees each once, when disposed or finalized.
    internal abstract class LibraryHandle : SafeHandle
    {
        protected LibraryHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid => handle == IntPtr.Zero;
    }

    internal sealed class DatasetHandle : LibraryHandle
    {
        protected override bool ReleaseHandle()
        {
            NativeMethods.pcb_dataset_free(handle);
            return true;
        }
    }

    internal sealed class ClassifierHandle : LibraryHandle
    {
        protected override bool ReleaseHandle()
        {
            NativeMethods.pcb_classifier_free(handle);
            return true;
        }
    }

    internal sealed class ResultHandle : LibraryHandle
    {
        protected override bool ReleaseHandle()
        {
            NativeMethods.pcb_result_free(handle);
            return true;
        }
    }
}
