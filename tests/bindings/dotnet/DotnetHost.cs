// A line host written in C# against the PcbClassifier assembly alone: it
// classifies images one after another with one classifier (so the colour
// weights carry over, as in one pcb-classify run) and prints one JSON line
// per image with the record and the verdict, in pcb-classify --json's fields.
//
//   dotnet_host [--pixels] [--tolerant] [--weights POLICY] [--text TEXT]
//               --reference DIR [--reference DIR ...] IMAGE...
//
// the options of tests/cinterface/c_host.c, whose comparison with
// pcb-classify (compare_records.py) it runs under; the metadata's numbers
// are 3 and 4.
// With --pixels an IMAGE is a binary PPM (P6, 8-bit RGB), which the host
// turns into BGR rows with padding at their end (stride > width x 3) and
// hands over as a byte[]; otherwise the library reads the file. With
// --tolerant the verdict is the counting verdict. Exit status: 0 when every
// call succeeded, 1 on a failed call (its message on standard error), 2 for a
// usage error.

using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;
using PcbClassifier;

internal static class DotnetHost
{
    private const int RowPadding = 13;
    private const int Number0 = 3;
    private const int Number1 = 4;

    // pcb-classify's names of the weights policies.
    private static readonly Dictionary<string, WeightsPolicy> PolicyNames = new Dictionary<string, WeightsPolicy>
    {
        { "every-call", WeightsPolicy.EveryCall },
        { "when-recognised", WeightsPolicy.WhenRecognised },
        { "fixed", WeightsPolicy.Fixed },
    };

    private sealed class Options
    {
        public bool Pixels;
        public bool Tolerant;
        public WeightsPolicy? Weights;
        public string Text = "";
        public readonly List<string> References = new List<string>();
        public readonly List<string> Images = new List<string>();
    }

    private static int Main(string[] args)
    {
        Options options = Parse(args);
        if (options == null)
        {
            Console.Error.WriteLine("usage: dotnet_host [--pixels] [--tolerant] [--weights POLICY] [--text TEXT] " +
                                    "--reference DIR... IMAGE...");
            return 2;
        }
        // Standard output is the records'; the library's progress lines go to standard error.
        Library.SetProgressLineSink(text => Console.Error.Write(text));
        var output = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false)) { NewLine = "\n" };
        try
        {
            Run(options, output);
            return 0;
        }
        catch (PcbException e)
        {
            Console.Error.WriteLine("dotnet_host: " + e.Message);
            return 1;
        }
        finally
        {
            output.Flush();
        }
    }

    private static Options Parse(string[] args)
    {
        var options = new Options();
        int arg = 0;
        for (; arg < args.Length && args[arg].StartsWith("--", StringComparison.Ordinal); ++arg)
        {
            if (args[arg] == "--pixels")
                options.Pixels = true;
            else if (args[arg] == "--tolerant")
                options.Tolerant = true;
            else if (arg + 1 == args.Length || !SetValue(options, args[arg], args[++arg]))
                return null;
        }
        options.Images.AddRange(args.Skip(arg));
        return options.References.Count > 0 && options.Images.Count > 0 ? options : null;
    }

    private static bool SetValue(Options options, string name, string value)
    {
        switch (name)
        {
            case "--text": options.Text = value; return true;
            case "--weights":
                WeightsPolicy policy;
                options.Weights = PolicyNames.TryGetValue(value, out policy) ? policy : (WeightsPolicy?)null;
                return options.Weights != null;
            case "--reference": options.References.Add(value); return true;
            default: return false;
        }
    }

    private static void Run(Options options, TextWriter output)
    {
        var references = options.References.Select(ReferenceData.Load).ToList();
        using (var classifier = new Classifier(references))
        {
            references.ForEach(reference => reference.Dispose()); // the classifier keeps what it needs
            classifier.Tolerant = options.Tolerant;
            if (options.Weights != null)
                classifier.WeightsPolicy = options.Weights.Value;
            foreach (string image in options.Images)
                using (Result result = Classify(classifier, image, options))
                    output.WriteLine(Json(image, result, options.Tolerant ? result.CountingVerdict() : result.Verdict()));
        }
    }

    private static Result Classify(Classifier classifier, string image, Options options)
    {
        if (!options.Pixels)
            return classifier.ClassifyFile(image, options.Text, Number0, Number1);
        int width, height;
        byte[] pixels = ReadPpm(image, out width, out height);
        return classifier.Classify(pixels, width, height, width * 3 + RowPadding, 3, options.Text, Number0, Number1);
    }

    // A P6 file as BGR rows width x 3 + RowPadding bytes apart, the padding
    // filled with bytes that are never pixels.
    private static byte[] ReadPpm(string path, out int width, out int height)
    {
        byte[] file = File.ReadAllBytes(path);
        int at = 2;
        if (file.Length < 2 || file[0] != 'P' || file[1] != '6')
            throw new InvalidDataException(path + ": not a binary PPM");
        width = PpmNumber(file, ref at);
        height = PpmNumber(file, ref at);
        if (PpmNumber(file, ref at) != 255)
            throw new InvalidDataException(path + ": not an 8-bit PPM");
        int stride = width * 3 + RowPadding;
        var pixels = Enumerable.Repeat((byte)0xA5, stride * height).ToArray();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[y * stride + x * 3 + 2 - c] = file[at + (y * width + x) * 3 + c]; // RGB to BGR
        return pixels;
    }

    // The next header number; whitespace and comments before it skipped, the
    // one whitespace byte after it consumed.
    private static int PpmNumber(byte[] file, ref int at)
    {
        while (char.IsWhiteSpace((char)file[at]) || file[at] == '#')
            if (file[at] == '#')
                while (file[at] != '\n')
                    ++at;
            else
                ++at;
        int value = 0;
        for (; char.IsDigit((char)file[at]); ++at)
            value = value * 10 + (file[at] - '0');
        ++at;
        return value;
    }

    private static string Json(string image, Result result, Verdict verdict)
    {
        var line = new StringBuilder();
        line.Append("{\"image\":").Append(Text(image))
            .Append(",\"kind\":").Append(result.Kind).Append(",\"status\":").Append(result.Status)
            .Append(",\"metadata\":{\"text\":").Append(Text(result.Text))
            .Append(",\"number0\":").Append(result.Number0).Append(",\"number1\":").Append(result.Number1)
            .Append("},\"candidates\":[")
            .Append(string.Join(",", result.Candidates.Select(CandidateJson)))
            .Append("],\"verdict\":{\"primaryId\":").Append(Text(verdict.PrimaryId))
            .Append(",\"secondaryId\":").Append(Text(verdict.SecondaryId))
            .Append(",\"orientation\":").Append(Text(verdict.Orientation))
            .Append(",\"score\":").Append(Number(verdict.Score))
            .Append(",\"margin\":").Append(Number(verdict.Margin)).Append("}}");
        return line.ToString();
    }

    private static string CandidateJson(Candidate candidate)
    {
        return "{\"primaryId\":" + Text(candidate.PrimaryId) + ",\"secondaryId\":" + Text(candidate.SecondaryId) +
               ",\"originValues\":" + Values(candidate.OriginValues) + ",\"rotatedValues\":" +
               Values(candidate.RotatedValues) + "}";
    }

    private static string Values(float[] values)
    {
        return "[" + string.Join(",", values.Select(value => Number(value))) + "]";
    }

    // "R" prints the shortest text that reads back as the same double.
    private static string Number(double value)
    {
        return value.ToString("R", CultureInfo.InvariantCulture);
    }

    private static string Text(string text)
    {
        var quoted = new StringBuilder("\"");
        foreach (char c in text)
        {
            if (c == '"' || c == '\\')
                quoted.Append('\\').Append(c);
            else if (c < 0x20)
                quoted.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
            else
                quoted.Append(c);
        }
        return quoted.Append('"').ToString();
    }
}
