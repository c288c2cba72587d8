using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;

namespace PcbClassifier
{
    /// <summary>
    /// Classifies board images against the data sets of every product the line
    /// may be making. One classifier may be called from several threads: its
    /// calls take turns.
    /// </summary>
    public sealed class Classifier : IDisposable
    {
        // The library's names of the weights policies, in the enum's order.
        private static readonly string[] PolicyNames = { "every-call", "when-recognised", "fixed" };

        private readonly ClassifierHandle handle;
        private WeightsPolicy weightsPolicy = WeightsPolicy.EveryCall;
        private bool tolerant;

        /// <summary>A classifier over the data sets, which may be disposed afterwards.</summary>
        /// <exception cref="ObjectDisposedException">A data set was disposed.</exception>
        /// <exception cref="PcbException">Code <see cref="PcbError.Argument"/> for a null data set.</exception>
        public Classifier(IEnumerable<ReferenceData> references)
        {
            if (references == null)
                throw new ArgumentNullException(nameof(references));
            var held = new List<SafeHandle>();
            try
            {
                IntPtr[] datasets = references.Select(reference => reference == null ? IntPtr.Zero : Hold(reference, held))
                                              .ToArray();
                ClassifierHandle created;
                int code = NativeMethods.pcb_classifier_create(datasets, new UIntPtr((uint)datasets.Length), out created);
                handle = Calls.Created(code, created);
            }
            finally
            {
                foreach (SafeHandle dataset in held)
                    dataset.DangerousRelease();
                Library.TakeProgressLines();
            }
        }

        // The data set's pointer, kept valid until the classifier is created.
        private static IntPtr Hold(ReferenceData reference, List<SafeHandle> held)
        {
            DatasetHandle dataset = Calls.Open(reference.Handle, nameof(ReferenceData));
            bool added = false;
            dataset.DangerousAddRef(ref added);
            held.Add(dataset);
            return dataset.DangerousGetHandle();
        }

        /// <summary>Which classifications may rescale a product's colour weights.</summary>
        public WeightsPolicy WeightsPolicy
        {
            get { return weightsPolicy; }
            set
            {
                if ((uint)value >= PolicyNames.Length)
                    throw new ArgumentOutOfRangeException(nameof(value), value, "not a weights policy");
                Calls.Check(NativeMethods.pcb_classifier_set_weights_policy(Open(), Utf8.ToNative(PolicyNames[(int)value], "policy")));
                weightsPolicy = value;
            }
        }

        /// <summary>
        /// The tolerant second look, started from one target (pcb-classify --tolerant); its results then
        /// hold every pass's facts for <see cref="Result.CountingVerdict"/>. Off by default; the record
        /// is the same either way.
        /// </summary>
        public bool Tolerant
        {
            get { return tolerant; }
            set
            {
                Calls.Check(NativeMethods.pcb_classifier_set_tolerant(Open(), value ? 1 : 0));
                tolerant = value;
            }
        }

        /// <summary>
        /// Classifies an 8-bit image of 1, 3 or 4 channels (grey, BGR, BGRA) whose rows lie stride
        /// bytes apart in pixels, which is read during the call, in place.
        /// </summary>
        /// <exception cref="PcbException">Code <see cref="PcbError.Argument"/> for a size, stride,
        /// channel count or buffer that does not fit; <see cref="PcbError.Classify"/> when the
        /// classification fails.</exception>
        public Result Classify(byte[] pixels, int width, int height, int stride, int channels, string text = "",
                               int number0 = 0, int number1 = 0)
        {
            CheckBuffer(pixels, width, height, stride, channels);
            ResultHandle result;
            int code = NativeMethods.pcb_classify(Open(), pixels, width, height, new UIntPtr((uint)stride), channels,
                                                  Utf8.ToNative(text, "text"), number0, number1, out result);
            return Finished(code, result);
        }

        /// <summary>Decodes the image file as pcb-classify does (8-bit colour) and classifies it.</summary>
        /// <exception cref="PcbException">Code <see cref="PcbError.Image"/> for a file that cannot be
        /// read or decoded, named in the message.</exception>
        public Result ClassifyFile(string path, string text = "", int number0 = 0, int number1 = 0)
        {
            ResultHandle result;
            int code = NativeMethods.pcb_classify_file(Open(), Utf8.ToNative(path, "path"), Utf8.ToNative(text, "text"),
                                                       number0, number1, out result);
            return Finished(code, result);
        }

        /// <summary>Frees the classifier once its calls under way have ended.</summary>
        public void Dispose()
        {
            handle.Dispose();
        }

        /// <summary>
        /// The most pixels an image file's header may declare for <see cref="ClassifyFile"/>, which
        /// refuses a larger one before decoding it (100 000 000 unless set).
        /// </summary>
        public void LimitFilePixels(ulong maxPixels)
        {
            Calls.Check(NativeMethods.pcb_classifier_set_max_file_pixels(Open(), maxPixels));
        }

        // The call's result or failure; the progress texts it caused go to the host's sink either way.
        private static Result Finished(int code, ResultHandle result)
        {
            try
            {
                return new Result(Calls.Created(code, result));
            }
            finally
            {
                Library.TakeProgressLines();
            }
        }

        private ClassifierHandle Open()
        {
            return Calls.Open(handle, nameof(Classifier));
        }

        // The library checks the image's description but cannot see where the
        // host's array ends: rows that would reach beyond it are refused here.
        private static void CheckBuffer(byte[] pixels, int width, int height, int stride, int channels)
        {
            if (stride < 0)
                throw new PcbException(PcbError.Argument, "stride " + stride + ": expected 0 or more");
            long rowBytes = (long)width * channels;
            if (pixels == null || width <= 0 || height <= 0 || channels <= 0 || stride < rowBytes)
                return; // the library refuses these itself
            long needed = (long)(height - 1) * stride + rowBytes;
            if (pixels.LongLength < needed)
                throw new PcbException(PcbError.Argument, "pixels: " + pixels.LongLength + " bytes, but " + height +
                                       " rows " + stride + " bytes apart take " + needed);
        }
    }
}
