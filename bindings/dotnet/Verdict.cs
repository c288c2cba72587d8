namespace PcbClassifier
{
    /// <summary>A result's decision: which product, which way up, or none.</summary>
    public sealed class Verdict
    {
        internal Verdict(NativeMethods.Verdict verdict)
        {
            PrimaryId = Utf8.FromNative(verdict.PrimaryId);
            SecondaryId = Utf8.FromNative(verdict.SecondaryId);
            Orientation = Utf8.FromNative(verdict.Orientation);
            Score = verdict.Score;
            Margin = verdict.Margin;
        }

        /// <summary>The product's primary identifier; empty when <see cref="Orientation"/> is "none".</summary>
        public string PrimaryId { get; }

        /// <summary>The product's secondary identifier.</summary>
        public string SecondaryId { get; }

        /// <summary>"upright", "rotated180" or "none".</summary>
        public string Orientation { get; }

        /// <summary>The best pass's share of found targets.</summary>
        public double Score { get; }

        /// <summary>Its share minus the runner-up's.</summary>
        public double Margin { get; }
    }

    /// <summary>How a verdict decides; a new rule holds the library's defaults, as pcb-classify uses them.</summary>
    public sealed class VerdictRule
    {
        /// <summary>A rule with the library's defaults.</summary>
        public VerdictRule()
        {
            NativeMethods.VerdictRule defaults;
            NativeMethods.pcb_verdict_rule_default(out defaults);
            AcceptScore = defaults.AcceptScore;
            MinShare = defaults.MinShare;
            MinMargin = defaults.MinMargin;
            TrustExactOne = defaults.TrustExactOne != 0;
            MinFound = defaults.MinFound;
        }

        /// <summary>A value above it is a found target.</summary>
        public float AcceptScore { get; set; }

        /// <summary>The best pass finds at least this share of its values.</summary>
        public double MinShare { get; set; }

        /// <summary>And stands this much above the runner-up.</summary>
        public double MinMargin { get; set; }

        /// <summary>Whether a value of exactly 1.0 counts as found.</summary>
        public bool TrustExactOne { get; set; }

        /// <summary>The counting verdict's least number of found targets.</summary>
        public int MinFound { get; set; }

        internal NativeMethods.VerdictRule ToNative()
        {
            return new NativeMethods.VerdictRule
            {
                AcceptScore = AcceptScore,
                MinShare = MinShare,
                MinMargin = MinMargin,
                TrustExactOne = TrustExactOne ? 1 : 0,
                MinFound = MinFound,
            };
        }
    }
}
