using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace PcbClassifier
{
    /// <summary>
    /// One decoded result record. Its fields are read when the result is made; the verdicts
    /// ask the library and need the result undisposed.
    /// </summary>
    public sealed class Result : IDisposable
    {
        private readonly ResultHandle handle;

        internal Result(ResultHandle handle)
        {
            this.handle = handle;
            Status = NativeMethods.pcb_result_status(handle);
            Kind = NativeMethods.pcb_result_kind(handle);
            Text = Utf8.FromNative(Calls.Read(NativeMethods.pcb_result_text(handle)));
            Number0 = NativeMethods.pcb_result_number0(handle);
            Number1 = NativeMethods.pcb_result_number1(handle);
            Candidates = ReadCandidates(handle);
            Passes = ReadPasses(handle);
            RecordBytes = ReadRecord(handle);
            GC.KeepAlive(handle); // the texts and arrays read above live in the library's result
        }

        /// <summary>Reads a stored record back (the bytes of <see cref="RecordBytes"/>).</summary>
        /// <exception cref="PcbException">Code <see cref="PcbError.Record"/> for bytes that do not
        /// hold a whole record.</exception>
        public static Result Decode(byte[] record)
        {
            ResultHandle decoded;
            var size = new UIntPtr(record == null ? 0UL : (ulong)record.LongLength);
            int code = NativeMethods.pcb_result_decode(record, size, out decoded);
            return new Result(Calls.Created(code, decoded));
        }

        /// <summary>The record's status: 1 classified, -1 empty image, -3 no usable data set, ...</summary>
        public int Status { get; }

        /// <summary>The kind of board of the data sets.</summary>
        public int Kind { get; }

        /// <summary>The metadata text as the record holds it.</summary>
        public string Text { get; }

        /// <summary>The metadata's first number.</summary>
        public int Number0 { get; }

        /// <summary>The metadata's second number.</summary>
        public int Number1 { get; }

        /// <summary>Every candidate product with its per-target scores.</summary>
        public IReadOnlyList<Candidate> Candidates { get; }

        /// <summary>What each pass did; empty unless the classifier was tolerant.</summary>
        public IReadOnlyList<PassFacts> Passes { get; }

        /// <summary>The encoded record: a square of bytes, row after row, for hosts that store records.</summary>
        public byte[] RecordBytes { get; }

        /// <summary>The verdict of a rule (null: the default rule, as pcb-classify uses it).</summary>
        /// <exception cref="PcbException">Code <see cref="PcbError.Argument"/> for a rule out of range.</exception>
        public Verdict Verdict(VerdictRule rule = null)
        {
            return Ruled(NativeMethods.pcb_result_verdict_ruled, rule);
        }

        /// <summary>
        /// The counting verdict from the record and its passes' facts, as pcb-classify --tolerant
        /// gives it (null: the default rule); without facts it counts the record's values alone.
        /// </summary>
        public Verdict CountingVerdict(VerdictRule rule = null)
        {
            return Ruled(NativeMethods.pcb_result_counting_verdict, rule);
        }

        /// <summary>Frees the library's copy of the result.</summary>
        public void Dispose()
        {
            handle.Dispose();
        }

        private delegate int VerdictCall(ResultHandle result, ref NativeMethods.VerdictRule rule,
                                         out NativeMethods.Verdict verdict);

        private Verdict Ruled(VerdictCall call, VerdictRule rule)
        {
            NativeMethods.VerdictRule native = (rule ?? new VerdictRule()).ToNative();
            NativeMethods.Verdict verdict;
            Calls.Check(call(Calls.Open(handle, nameof(Result)), ref native, out verdict));
            var read = new Verdict(verdict);
            GC.KeepAlive(handle); // the verdict's texts live in the library's result
            return read;
        }

        private static Candidate[] ReadCandidates(ResultHandle handle)
        {
            var candidates = new Candidate[(int)NativeMethods.pcb_result_candidate_count(handle)];
            for (int i = 0; i < candidates.Length; ++i)
            {
                var index = new UIntPtr((uint)i);
                candidates[i] = new Candidate(
                    Utf8.FromNative(Calls.Read(NativeMethods.pcb_result_primary_id(handle, index))),
                    Utf8.FromNative(Calls.Read(NativeMethods.pcb_result_secondary_id(handle, index))),
                    ReadValues(handle, index, 0), ReadValues(handle, index, 1));
            }
            return candidates;
        }

        private static float[] ReadValues(ResultHandle handle, UIntPtr candidate, int rotated)
        {
            IntPtr values;
            var read = new float[(int)NativeMethods.pcb_result_values(handle, candidate, rotated, out values)];
            if (read.Length > 0)
                Marshal.Copy(values, read, 0, read.Length);
            return read;
        }

        private static PassFacts[] ReadPasses(ResultHandle handle)
        {
            var passes = new PassFacts[(int)NativeMethods.pcb_result_pass_count(handle)];
            for (int i = 0; i < passes.Length; ++i)
            {
                NativeMethods.Pass pass;
                Calls.Check(NativeMethods.pcb_result_pass(handle, new UIntPtr((uint)i), out pass));
                passes[i] = new PassFacts(pass);
            }
            return passes;
        }

        private static byte[] ReadRecord(ResultHandle handle)
        {
            IntPtr bytes;
            UIntPtr side;
            Calls.Check(NativeMethods.pcb_result_record(handle, out bytes, out side));
            var record = new byte[checked((int)side * (int)side)];
            Marshal.Copy(bytes, record, 0, record.Length);
            return record;
        }
    }

    /// <summary>One candidate product of a result, with its per-target scores.</summary>
    public sealed class Candidate
    {
        internal Candidate(string primaryId, string secondaryId, float[] originValues, float[] rotatedValues)
        {
            PrimaryId = primaryId;
            SecondaryId = secondaryId;
            OriginValues = originValues;
            RotatedValues = rotatedValues;
        }

        /// <summary>The product's primary identifier.</summary>
        public string PrimaryId { get; }

        /// <summary>The product's secondary identifier (may be empty).</summary>
        public string SecondaryId { get; }

        /// <summary>The per-target scores of the board as it lies.</summary>
        public float[] OriginValues { get; }

        /// <summary>The per-target scores of the board turned by 180 degrees.</summary>
        public float[] RotatedValues { get; }
    }

    /// <summary>What one pass of a tolerant classifier did.</summary>
    public sealed class PassFacts
    {
        internal PassFacts(NativeMethods.Pass pass)
        {
            Candidate = (int)pass.Candidate;
            Rotated = pass.Rotated != 0;
            State = pass.State;
            Score = pass.Score;
            Targets = (int)pass.Targets;
            Matched = (int)pass.Matched;
            SecondLookRan = pass.SecondLookRan != 0;
            SecondLookFound = pass.SecondLookFound;
        }

        /// <summary>The index of the pass's candidate in <see cref="Result.Candidates"/>.</summary>
        public int Candidate { get; }

        /// <summary>Whether the pass searched the board turned by 180 degrees.</summary>
        public bool Rotated { get; }

        /// <summary>1 present, -2 too few found, 2 nothing to judge, -1 no targets.</summary>
        public int State { get; }

        /// <summary>The pass's score.</summary>
        public float Score { get; }

        /// <summary>The targets in the pass's match list.</summary>
        public int Targets { get; }

        /// <summary>Of them, the targets matched.</summary>
        public int Matched { get; }

        /// <summary>Whether the tolerant second look placed the board.</summary>
        public bool SecondLookRan { get; }

        /// <summary>The targets the second look found.</summary>
        public int SecondLookFound { get; }
    }
}
