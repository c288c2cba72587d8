// The binding's own behaviour, beyond the records that the comparison with
// pcb-classify covers: every failure a PcbException with the library's code
// and message (or an ObjectDisposedException), never a crash; texts and paths
// in UTF-8 both ways; records stored and read back; the host's verdict rule;
// the passes' facts; the progress line sink.
//
//   dotnet_checks EXAMPLES_DIR VERSION_TEXT
//
// It works in a folder "work" under the current directory, made afresh.
// Prints one line per failed check and exits 1 if any failed.

using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading;
using PcbClassifier;

internal static class BindingChecks
{
    private static readonly List<string> Failures = new List<string>();
    private static string examples;

    private sealed class FailureCase
    {
        public readonly string Name;
        public readonly Action Call;
        public readonly Type Exception;
        public readonly PcbError Code;
        public readonly string Message;

        // A call that must fail with a PcbException of the code whose message holds the text.
        public FailureCase(string name, PcbError code, string message, Action call)
            : this(name, typeof(PcbException), message, call)
        {
            Code = code;
        }

        // A call that must fail with another exception whose message holds the text.
        public FailureCase(string name, Type exception, string message, Action call)
        {
            Name = name;
            Exception = exception;
            Message = message;
            Call = call;
        }
    }

    private static int Main(string[] args)
    {
        examples = args[0];
        if (Directory.Exists("work"))
            Directory.Delete("work", true);
        Directory.CreateDirectory("work");
        Library.SetProgressLineSink(text => { }); // the checks' lines alone on standard output
        Expect("the version is the library's", Library.Version == args[1], Library.Version);
        FailuresAreExceptions();
        FailuresNameTheirOwnThread();
        TextsAndPathsAreUtf8();
        RecordsReadBack();
        VerdictsFollowTheRule();
        PassesOfTolerantClassifier();
        OneClassifierSharedByThreads();
        ProgressLinesReachTheSink();
        foreach (string failure in Failures)
            Console.WriteLine("FAILED: " + failure);
        Console.WriteLine(Failures.Count == 0 ? "dotnet_checks: every check passed" : "dotnet_checks: " + Failures.Count + " failed");
        return Failures.Count == 0 ? 0 : 1;
    }

    private static void Expect(string name, bool passed, string detail = "")
    {
        if (!passed)
            Failures.Add(name + (detail.Length > 0 ? " (" + detail + ")" : ""));
    }

    private static string Reference(char product)
    {
        return Path.Combine(examples, "references", "product-" + product);
    }

    private static string Board(string name)
    {
        return Path.Combine(examples, "boards", name + ".png");
    }

    private static Classifier ExampleClassifier()
    {
        ReferenceData[] references = "abc".Select(product => ReferenceData.Load(Reference(product))).ToArray();
        var classifier = new Classifier(references);
        foreach (ReferenceData reference in references)
            reference.Dispose(); // the classifier keeps what it needs
        return classifier;
    }

    private static byte[] GreyBoard(int width, int height, int channels)
    {
        return Enumerable.Repeat((byte)128, width * height * channels).ToArray();
    }

    private static void FailuresAreExceptions()
    {
        Directory.CreateDirectory("work/broken");
        File.WriteAllText("work/broken/dataset.json", "{\"format\": \"pcb-reference-data\",");
        Classifier classifier = ExampleClassifier();
        Result result = classifier.ClassifyFile(Board("a-turned"));
        ReferenceData disposedData = ReferenceData.Load(Reference('a'));
        disposedData.Dispose();
        Classifier disposedClassifier = ExampleClassifier();
        disposedClassifier.Dispose();
        Classifier limited = ExampleLimitedTo(1280 * 960 - 1);
        Result disposedResult = classifier.ClassifyFile(Board("b-upright"));
        disposedResult.Dispose();
        byte[] board = GreyBoard(10, 10, 3);
        var cases = new[]
        {
            new FailureCase("a data set folder that is not there", PcbError.Dataset, "work/missing/dataset.json: file not found",
                            () => ReferenceData.Load("work/missing")),
            new FailureCase("a data set whose manifest is cut short", PcbError.Dataset, "work/broken/dataset.json",
                            () => ReferenceData.Load("work/broken")),
            new FailureCase("no data set folder", PcbError.Argument, "folder: a NULL pointer", () => ReferenceData.Load(null)),
            new FailureCase("a disposed data set", typeof(ObjectDisposedException), "ReferenceData",
                            () => new Classifier(new[] { disposedData })),
            new FailureCase("a null among the data sets", PcbError.Argument, "datasets[1]: a NULL pointer",
                            () => new Classifier(new[] { ReferenceData.Load(Reference('a')), null })),
            new FailureCase("an image file that is not there", PcbError.Image, "cannot read image 'work/missing.png'",
                            () => classifier.ClassifyFile("work/missing.png")),
            new FailureCase("an image file larger than the classifier's limit", PcbError.Image,
                            "its header declares 1280 x 960 pixels, more than the 1228799",
                            () => limited.ClassifyFile(Board("a-turned"))),
            new FailureCase("a file that is no image", PcbError.Image, "work/broken/dataset.json': not an image",
                            () => classifier.ClassifyFile("work/broken/dataset.json")),
            new FailureCase("a path with a NUL inside", PcbError.Argument, "path: a NUL character",
                            () => classifier.ClassifyFile(Board("a-turned") + "\0.jpg")),
            new FailureCase("a text with a NUL inside", PcbError.Argument, "text: a NUL character",
                            () => classifier.ClassifyFile(Board("a-turned"), "lot\0 7")),
            new FailureCase("a stride shorter than a row", PcbError.Argument, "stride 29: shorter than a row of 30 bytes",
                            () => classifier.Classify(board, 10, 10, 29, 3)),
            new FailureCase("a negative stride", PcbError.Argument, "stride -30: expected 0 or more",
                            () => classifier.Classify(board, 10, 10, -30, 3)),
            new FailureCase("rows that reach beyond the array", PcbError.Argument, "pixels: 300 bytes, but 10 rows 31 bytes apart take 309",
                            () => classifier.Classify(board, 10, 10, 31, 3)),
            new FailureCase("two channels", PcbError.Argument, "channels 2: expected 1, 3 or 4",
                            () => classifier.Classify(board, 10, 10, 30, 2)),
            new FailureCase("an image without columns", PcbError.Argument, "image size 0 x 10: expected both above 0",
                            () => classifier.Classify(board, 0, 10, 30, 3)),
            new FailureCase("no pixels", PcbError.Argument, "pixels: a NULL pointer",
                            () => classifier.Classify(null, 10, 10, 30, 3)),
            new FailureCase("a grey image, which the colour weights do not fit", PcbError.Classify, "cannot classify image: ",
                            () => classifier.Classify(GreyBoard(64, 64, 1), 64, 64, 64, 1)),
            new FailureCase("a weights policy that is none", typeof(ArgumentOutOfRangeException), "not a weights policy",
                            () => classifier.WeightsPolicy = (WeightsPolicy)3),
            new FailureCase("a disposed classifier classifying", typeof(ObjectDisposedException), "Classifier",
                            () => disposedClassifier.Classify(board, 10, 10, 30, 3)),
            new FailureCase("a disposed classifier reading a file", typeof(ObjectDisposedException), "Classifier",
                            () => disposedClassifier.ClassifyFile(Board("a-turned"))),
            new FailureCase("a disposed classifier's setting", typeof(ObjectDisposedException), "Classifier",
                            () => disposedClassifier.Tolerant = true),
            new FailureCase("a disposed result's verdict", typeof(ObjectDisposedException), "Result",
                            () => disposedResult.Verdict()),
            new FailureCase("a disposed result's counting verdict", typeof(ObjectDisposedException), "Result",
                            () => disposedResult.CountingVerdict()),
            new FailureCase("no record", PcbError.Argument, "bytes: a NULL pointer", () => Result.Decode(null)),
            new FailureCase("bytes that are not a square", PcbError.Record, "record of 5 bytes: not a square of bytes",
                            () => Result.Decode(new byte[5])),
            new FailureCase("a square of bytes that holds no record", PcbError.Record, "result record: ",
                            () => Result.Decode(new byte[16])),
            new FailureCase("a verdict rule whose share is not a number", PcbError.Argument, "verdict rule: minShare must be a number in [0, 1]",
                            () => result.Verdict(new VerdictRule { MinShare = double.NaN })),
            new FailureCase("a counting rule whose margin is beyond 1", PcbError.Argument, "verdict rule: minMargin must be a number in [0, 1]",
                            () => result.CountingVerdict(new VerdictRule { MinMargin = 1.5 })),
        };
        foreach (FailureCase failure in cases)
            ExpectFailure(failure);
        // What failed leaves the objects as they were.
        using (Result after = classifier.ClassifyFile(Board("c-upright")))
            Expect("the classifier classifies after failed calls", after.Verdict().PrimaryId == "PCB-6093");
        // Disposing again does nothing.
        disposedData.Dispose();
        disposedClassifier.Dispose();
        disposedResult.Dispose();
        using (Classifier atTheLimit = ExampleLimitedTo(1280 * 960))
        using (Result classified = atTheLimit.ClassifyFile(Board("a-turned")))
            Expect("an image file at the classifier's limit is classified", classified.Status == 1);
        classifier.Dispose();
        limited.Dispose();
        result.Dispose();
    }

    private static Classifier ExampleLimitedTo(ulong pixels)
    {
        Classifier classifier = ExampleClassifier();
        classifier.LimitFilePixels(pixels);
        return classifier;
    }

    private static void ExpectFailure(FailureCase failure)
    {
        try
        {
            failure.Call();
            Expect(failure.Name, false, "no exception");
        }
        catch (Exception e)
        {
            var pcb = e as PcbException;
            Expect(failure.Name, e.GetType() == failure.Exception && e.Message.Contains(failure.Message) &&
                                 (pcb == null || pcb.Code == failure.Code),
                   e.GetType().Name + (pcb != null ? " " + pcb.Code : "") + ": " + e.Message);
        }
    }
    // The library keeps each thread's last message apart: threads failing at
    // the same time each get their own.
    private static void FailuresNameTheirOwnThread()
    {
        var messages = new string[4];
        Thread[] threads = Enumerable.Range(0, messages.Length).Select(i => new Thread(() =>
        {
            for (int repeat = 0; repeat < 50 && messages[i] == null; ++repeat)
                try
                {
                    ReferenceData.Load("work/missing-" + i).Dispose();
                }
                catch (PcbException e)
                {
                    if (!e.Message.StartsWith("work/missing-" + i + "/", StringComparison.Ordinal))
                        messages[i] = e.Message;
                }
        })).ToArray();
        foreach (Thread thread in threads)
            thread.Start();
        foreach (Thread thread in threads)
            thread.Join();
        Expect("each thread reads its own failure", messages.All(message => message == null),
               string.Join(" | ", messages.Where(message => message != null)));
    }

    private static void TextsAndPathsAreUtf8()
    {
        const string text = "Linie 3 / Prüfung ✓ 检验";
        Directory.CreateDirectory("work/prüfung");
        CopyFolder(Reference('b'), "work/prüfung/produkt-b-ü");
        File.Copy(Board("b-upright"), "work/prüfung/platine-ü.png");
        using (var reference = ReferenceData.Load("work/prüfung/produkt-b-ü"))
        using (var classifier = new Classifier(new[] { reference }))
        using (Result result = classifier.ClassifyFile("work/prüfung/platine-ü.png", text, int.MinValue, int.MaxValue))
        {
            Verdict verdict = result.Verdict();
            Expect("a folder and a file named outside ASCII are found", verdict.PrimaryId == "PCB-5820" &&
                   verdict.SecondaryId == "B" && verdict.Orientation == "upright", verdict.Orientation);
            Expect("a text outside ASCII comes back as it went in", result.Text == text, result.Text);
            Expect("the numbers come back", result.Number0 == int.MinValue && result.Number1 == int.MaxValue);
            ExpectFailure(new FailureCase("a missing file is named outside ASCII as given", PcbError.Image,
                                          "cannot read image 'work/prüfung/fehlt-ü.png'",
                                          () => classifier.ClassifyFile("work/prüfung/fehlt-ü.png")));
        }
    }

    private static void CopyFolder(string from, string to)
    {
        foreach (string file in Directory.GetFiles(from, "*", SearchOption.AllDirectories))
        {
            string target = Path.Combine(to, file.Substring(from.Length + 1));
            Directory.CreateDirectory(Path.GetDirectoryName(target));
            File.Copy(file, target);
        }
    }

    private static void RecordsReadBack()
    {
        using (Classifier classifier = ExampleClassifier())
        using (Result result = classifier.ClassifyFile(Board("a-shifted"), "lot 7", 3, -4))
        using (Result stored = Result.Decode(result.RecordBytes))
        {
            Expect("a stored record reads back to the same fields", stored.Status == result.Status &&
                   stored.Kind == result.Kind && stored.Text == result.Text && stored.Number0 == result.Number0 &&
                   stored.Number1 == result.Number1 && stored.Candidates.Count == result.Candidates.Count &&
                   stored.Candidates.Zip(result.Candidates, SameCandidate).All(same => same));
            Expect("a stored record keeps its bytes", stored.RecordBytes.SequenceEqual(result.RecordBytes));
            Expect("a stored record gives the same verdict", SameVerdict(stored.Verdict(), result.Verdict()));
            int side = (int)Math.Round(Math.Sqrt(result.RecordBytes.Length));
            Expect("the record is a square of bytes", side * side == result.RecordBytes.Length && side > 0);
        }
    }

    private static bool SameCandidate(Candidate one, Candidate other)
    {
        return one.PrimaryId == other.PrimaryId && one.SecondaryId == other.SecondaryId &&
               one.OriginValues.SequenceEqual(other.OriginValues) && one.RotatedValues.SequenceEqual(other.RotatedValues);
    }

    private static bool SameVerdict(Verdict one, Verdict other)
    {
        return one.PrimaryId == other.PrimaryId && one.SecondaryId == other.SecondaryId &&
               one.Orientation == other.Orientation && one.Score == other.Score && one.Margin == other.Margin;
    }

    private static void VerdictsFollowTheRule()
    {
        var defaults = new VerdictRule();
        Expect("a new rule holds the documented defaults", defaults.AcceptScore == 0.7f && defaults.MinShare == 0.5 &&
               defaults.MinMargin == 0.25 && !defaults.TrustExactOne && defaults.MinFound == 3);
        using (Classifier classifier = ExampleClassifier())
        using (Result result = classifier.ClassifyFile(Board("a-turned")))
        {
            Verdict verdict = result.Verdict();
            Expect("the default verdict names the turned board", verdict.PrimaryId == "PCB-4711" &&
                   verdict.SecondaryId == "A" && verdict.Orientation == "rotated180" && verdict.Score == 1.0);
            Expect("the default rule given is the default rule", SameVerdict(result.Verdict(defaults), verdict));
            // No value lies above an accept score of 1: nothing is found.
            Verdict strict = result.Verdict(new VerdictRule { AcceptScore = 1.0f });
            Expect("the host's rule decides", strict.Orientation == "none" && strict.PrimaryId == "" &&
                   strict.SecondaryId == "" && strict.Score == 0.0, strict.Orientation);
            // The host's rule reaches the counting verdict: a strict one names nothing, and
            // the pass the record names stands whatever the least number of targets.
            Expect("the counting verdict takes the host's rule",
                   result.CountingVerdict(new VerdictRule { AcceptScore = 1.0f }).Orientation == "none");
            Verdict counted = result.CountingVerdict(new VerdictRule { MinFound = 1000 });
            Expect("the record verdict's pass stands in the counting verdict", SameVerdict(counted, verdict),
                   counted.Orientation);
        }
    }

    private static void PassesOfTolerantClassifier()
    {
        using (Classifier classifier = ExampleClassifier())
        {
            using (Result plain = classifier.ClassifyFile(Board("a-turned")))
                Expect("a plain classifier's results hold no passes", plain.Passes.Count == 0);
            classifier.Tolerant = true;
            Expect("the setting reads back", classifier.Tolerant);
            using (Result tolerant = classifier.ClassifyFile(Board("a-turned")))
            {
                // Every candidate is searched upright and turned.
                var passes = tolerant.Passes.Select(pass => pass.Candidate + (pass.Rotated ? "/turned" : "/upright"));
                var wanted = Enumerable.Range(0, tolerant.Candidates.Count).SelectMany(i => new[] { i + "/upright", i + "/turned" });
                Expect("a tolerant result holds each pass's facts", passes.OrderBy(p => p).SequenceEqual(wanted.OrderBy(p => p)),
                       string.Join(",", passes));
                PassFacts found = tolerant.Passes.Single(pass => pass.Candidate == 0 && pass.Rotated);
                Expect("the turned board's pass is present with every target matched",
                       found.State == 1 && found.Targets > 0 && found.Matched == found.Targets,
                       found.State + " " + found.Matched + "/" + found.Targets);
                Verdict verdict = tolerant.CountingVerdict();
                Expect("the counting verdict names the turned board", verdict.PrimaryId == "PCB-4711" &&
                       verdict.Orientation == "rotated180", verdict.Orientation);
            }
        }
    }

    // The calls of threads sharing a classifier take turns; with fixed
    // weights each gives the record a call alone gives.
    private static void OneClassifierSharedByThreads()
    {
        using (Classifier classifier = ExampleClassifier())
        {
            classifier.WeightsPolicy = WeightsPolicy.Fixed;
            byte[] alone;
            using (Result result = classifier.ClassifyFile(Board("a-turned")))
                alone = result.RecordBytes;
            var records = new byte[4][];
            Thread[] threads = Enumerable.Range(0, records.Length).Select(i => new Thread(() =>
            {
                using (Result result = classifier.ClassifyFile(Board("a-turned")))
                    records[i] = result.RecordBytes;
            })).ToArray();
            foreach (Thread thread in threads)
                thread.Start();
            foreach (Thread thread in threads)
                thread.Join();
            Expect("threads sharing a classifier get the record of a call alone",
                   records.All(record => record != null && record.SequenceEqual(alone)));
        }
    }

    private static void ProgressLinesReachTheSink()
    {
        var lines = new List<string>();
        Library.SetProgressLineSink(text => { lock (lines) lines.Add(text); });
        using (Classifier classifier = ExampleClassifier())
        {
            classifier.ClassifyFile(Board("b-upright")).Dispose();
            Expect("the library's progress lines reach the sink, whole",
                   lines.Count > 0 && lines.All(line => line.StartsWith("Info: ", StringComparison.Ordinal) && line.EndsWith("\n", StringComparison.Ordinal)),
                   string.Join("|", lines.Take(3)));
            Library.SetProgressLineSink(text => { throw new InvalidOperationException("a host's fault"); });
            using (Result result = classifier.ClassifyFile(Board("b-upright")))
                Expect("a sink that throws leaves the classification whole", result.Status == 1);
        }
        Library.SetProgressLineSink(text => { });
    }
}
