namespace PcbClassifier
{
    /// <summary>Which classifications may rescale a product's colour weights.</summary>
    public enum WeightsPolicy
    {
        /// <summary>Every classification (the default).</summary>
        EveryCall,
        /// <summary>Only a classification that recognised the product.</summary>
        WhenRecognised,
        /// <summary>None: the weights stay as the data set holds them.</summary>
        Fixed,
    }
}
