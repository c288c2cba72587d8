using System;

namespace PcbClassifier
{
    // What every wrapper does around a call: a code turned into the
    // library's failure, a created handle taken or given back, a disposed
    // object refused before the call.
    internal static class Calls
    {
        internal static void Check(int code)
        {
            if (code != 0)
                throw PcbException.FromLibrary(code);
        }

        // The handle a call created, or its failure; the failed call's handle
        // is invalid and only disposed.
        internal static T Created<T>(int code, T handle) where T : LibraryHandle
        {
            if (code == 0)
                return handle;
            PcbException failure = PcbException.FromLibrary(code);
            handle.Dispose();
            throw failure;
        }

        // What a reader returned, unless it is the NULL by which a reader
        // says it failed (its message left as for any other call).
        internal static IntPtr Read(IntPtr pointer)
        {
            if (pointer == IntPtr.Zero)
                throw PcbException.FromLibrary((int)PcbError.Argument);
            return pointer;
        }

        // The handle of an object the host has not disposed.
        internal static T Open<T>(T handle, string owner) where T : LibraryHandle
        {
            if (handle.IsClosed)
                throw new ObjectDisposedException(owner);
            return handle;
        }
    }
}
