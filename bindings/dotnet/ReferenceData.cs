using System;

namespace PcbClassifier
{
    /// <summary>One product's reference data set, read from its folder.</summary>
    public sealed class ReferenceData : IDisposable
    {
        private readonly DatasetHandle handle;

        private ReferenceData(DatasetHandle handle)
        {
            this.handle = handle;
        }

        /// <summary>Reads a data set folder (its manifest dataset.json and templates).</summary>
        /// <exception cref="PcbException">Code <see cref="PcbError.Dataset"/>: the message names the file and key.</exception>
        public static ReferenceData Load(string folder)
        {
            DatasetHandle loaded;
            int code = NativeMethods.pcb_dataset_load(Utf8.ToNative(folder, "folder"), out loaded);
            return new ReferenceData(Calls.Created(code, loaded));
        }

        internal DatasetHandle Handle => handle;

        /// <summary>Frees the data set; classifiers made from it keep what they need.</summary>
        public void Dispose()
        {
            handle.Dispose();
        }
    }
}
