"""Python renderings of pcb-classify's JSON line, run tally and progress bar."""
import json, os, sys, time
import cv2
from . import _core

def one_line(text):
    return text.replace("\r", " ").replace("\n", " ").rstrip(" ")

def default_verdict_rule():
    return {"acceptScore": 0.699999988079071, "minShare": 0.5, "minMargin": 0.25, "trustExactOne": False}

EXT = {".png", ".jpg", ".jpeg", ".jpe", ".bmp", ".dib", ".tif", ".tiff", ".webp", ".pbm", ".pgm", ".ppm", ".pnm", ".pxm", ".sr", ".ras", ".jp2", ".exr", ".hdr", ".pic", ".avif"}
def is_image_file(name):
    return os.path.splitext(name)[1].lower() in EXT

def _dump(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode()

def error_line(image, message):
    return _dump({"image": os.fsdecode(image), "error": message})

def classify_image_line(classifier, path, image, text, number0, number1):
    name = os.fsdecode(image)
    p = os.fsdecode(path)
    if not os.path.exists(p):
        return error_line(image, "cannot read image: no such file")
    board = cv2.imread(p, cv2.IMREAD_COLOR)
    if board is None:
        return error_line(image, "cannot read image: not an image OpenCV can read")
    # A fresh load per image: every call classifies as the first after loading.
    fresh = _core.Classifier([_core.load_reference(r.source) for r in classifier.references])
    try:
        r = fresh.classify(board, text=text, number0=number0, number1=number1)
    except RuntimeError as e:
        return error_line(image, "cannot classify image: " + one_line(str(e)))
    v = _core.verdict(r)
    return _dump({"image": name, "kind": r.kind, "status": int(r.status),
                  "metadata": {"text": r.metadata.text, "number0": r.metadata.number0, "number1": r.metadata.number1},
                  "candidates": [{"primaryId": c.primary_id, "secondaryId": c.secondary_id,
                                  "originValues": [float(x) for x in c.origin_values],
                                  "rotatedValues": [float(x) for x in c.rotated_values]} for c in r.candidates],
                  "verdict": {"primaryId": v.primary_id, "secondaryId": v.secondary_id, "orientation": v.orientation,
                              "score": v.score, "margin": v.margin}})

class RunTally:
    def __init__(self):
        self.classified = self.failed = self.none = 0
        self.per = {}
    def add_failure(self): self.failed += 1
    def add_verdict(self, p, s, o):
        self.classified += 1
        if o == "none": self.none += 1; return
        k = (p + "/" + s if s else p) + " " + o
        self.per[k] = self.per.get(k, 0) + 1
    def done(self): return self.classified + self.failed
    def summary(self):
        return f"images {self.done()}, classified {self.classified}, failed {self.failed}; " + "".join(f"{k} {n}, " for k, n in self.per.items()) + f"none {self.none}"
    def counts(self):
        return {"classified": self.classified, "failed": self.failed, "verdicts": dict(self.per), "none": self.none}

class ProgressBar:
    def __init__(self, total): self.total = total; self.start = time.time(); self.tty = sys.stderr.isatty()
    def show(self, tally):
        if self.tty: print(f"\r {tally.done()}/{self.total}", end="", file=sys.stderr, flush=True)
    def clear(self):
        if self.tty: print("\r\033[K", end="", file=sys.stderr, flush=True)
