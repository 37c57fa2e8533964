#!/usr/bin/env python3
# Seeds of fuzz_media_member_names: the first byte picks the kind of clip
# (0 HLS playlist, 1 multi-stream description, 2 P2 clip XML, 3 QuickTime
# movie), the rest is the clip's file. The names point into the clip's
# folder, out of it and through its links (see the target's folder layout).
import os, struct, sys

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "media_member_names")
qt = os.path.join(here, "..", "..", "..", "Vrk_QuickTime", "fuzz", "corpus")
os.makedirs(out, exist_ok=True)

def seed(name, kind, body):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([kind]) + body)

seed("playlist", 0, b"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\na.ts\n#EXTINF:2.0,\ndeep/../a.ts\n"
     b"#EXTINF:2.0,\neye_3D0/a.ts\n#EXT-X-ENDLIST\n")
seed("multistream", 1, b"<?xml version=\"1.0\"?><VrkMultiStream><VideoStream><StreamFile>a.mov</StreamFile>"
     b"</VideoStream><AudioStream><StreamFile>out/a.wav</StreamFile></AudioStream></VrkMultiStream>")
seed("p2", 2, b"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:"
     b"ClipMetadata:v3.1\"><ClipContent><ClipName>0001AB</ClipName><Duration>10</Duration><EssenceList><Video>"
     b"<Codec>DV50_422</Codec><FrameRate>50i</FrameRate></Video><Audio><SamplingRate>48000</SamplingRate></Audio>"
     b"<Audio><SamplingRate>48000</SamplingRate></Audio></EssenceList></ClipContent></P2Main>\n")

# A movie whose tracks name other files: each "url " self reference becomes
# an external one, the video to a name in the folder, the others to NAME.
def with_references(movie, names):
    def rewrite(atom, handler):
        size, kind = struct.unpack(">I4s", atom[:8])
        if kind == b"trak":
            h = atom.find(b"hdlr")
            if h >= 0:
                handler = atom[h + 12:h + 16]
        if kind in (b"moov", b"trak", b"mdia", b"minf", b"dinf"):
            body, p = b"", 8
            while p + 8 <= len(atom):
                n = struct.unpack(">I", atom[p:p + 4])[0]
                if n < 8:
                    break
                body += rewrite(atom[p:p + n], handler)
                p += n
        elif kind == b"dref":
            entry = b"url " + b"\0\0\0\0" + names.get(handler, names[None]) + b"\0"
            body = b"\0\0\0\0" + struct.pack(">II", 1, len(entry) + 4) + entry
        else:
            return atom
        return struct.pack(">I", len(body) + 8) + kind + body
    out, p = b"", 0
    while p + 8 <= len(movie):
        n = struct.unpack(">I", movie[p:p + 4])[0]
        if n < 8:
            break
        out += rewrite(movie[p:p + n], None)
        p += n
    return out

for src, name in (("qt_typed_readers/mpeg2.mov", "reference_mpeg2"), ("qt_movie_walk/mjpeg_tc.mov", "reference_mjpeg")):
    with open(os.path.join(qt, src), "rb") as f:
        movie = f.read()
    seed(name, 3, with_references(movie, {b"vide": b"a.mov", None: b"deep/../a.wav"}))
