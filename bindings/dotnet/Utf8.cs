using System;
using System.Runtime.InteropServices;
using System.Text;

namespace PcbClassifier
{
    // The library's texts and paths are NUL-terminated UTF-8 on every
    // platform; netstandard2.0's marshaller has no UTF-8 strings, so they are
    // converted here.
    internal static class Utf8
    {
        // The text as the library reads it; null stays NULL. A NUL inside
        // would end the text early (a path would name another file), so it is
        // refused.
        internal static byte[] ToNative(string text, string what)
        {
            if (text == null)
                return null;
            if (text.IndexOf('\0') >= 0)
                throw new PcbException(PcbError.Argument, what + ": a NUL character inside, where the library's texts end");
            var bytes = new byte[Encoding.UTF8.GetByteCount(text) + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        internal static string FromNative(IntPtr text)
        {
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                ++length;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }
}
