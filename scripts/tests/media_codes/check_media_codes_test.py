#!/usr/bin/env python3
"""Runs scripts/check-media-codes.py over one-file trees: each way around a
numbering's type is refused where the program's code spells it, and allowed
in the registry, in tests and as the conversion of an outside number."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "check-media-codes.py")


def run(rel, text):
    with tempfile.TemporaryDirectory() as tree:
        path = os.path.join(tree, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, "--source", tree], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


def run_tree(files):
    with tempfile.TemporaryDirectory() as tree:
        for rel, text in files.items():
            path = os.path.join(tree, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, "--source", tree], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


class CheckMediaCodes(unittest.TestCase):
    def test_each_way_around_the_type_is_refused(self):
        cases = [
            ("info.mediaFileType = qvn::media::MediaFileOf(37);", "by its conversion"),
            ("const MediaFileType t = static_cast<qvn::media::MediaFile>(38);", "cast to MediaFile"),
            ("return MediaFileType{41};", "made a MediaFile"),
            ("f(MediaFile(0x25));", "made a MediaFile"),
            ("if (Code(info.mediaFileType) == 37) return;", "compared with a literal"),
            ("if (qvn::media::Code(type) != 38) return;", "compared with a literal"),
            ("if (2 <= Code(t)) return;", "compared with a literal"),
            ("switch (Code(type)) { case 37: break; }", "switch on a numbering's code"),
            ("switch (qvn::media::Code(r.codec)) { case 5: break; }", "switch on a numbering's code"),
            ("info.videoDataType = qvn::media::VideoDataTypeOf(13);", "a literal made a VideoDataType by its conversion"),
            ("return static_cast<VrkDataReader::_VideoDataType>(5);", "cast to VideoDataType"),
            ("if (Code(info.videoDataType) == 13) return;", "compared with a literal"),
            ("effect.type = qvn::media::EdlClipEffectOf(19);", "a literal made a EdlClipEffect by its conversion"),
            ("auto t = static_cast<EdlTrackEffect>(8);", "a literal cast to EdlTrackEffect"),
            ("if (effect->type == EdlClipEffect{4}) return;", "a literal made a EdlClipEffect"),
            ("if (Code(effect->type) == 19) return;", "compared with a literal"),
            ("job.codecMode = qvn::media::CodecModeOf(1);", "a literal made a CodecMode by its conversion"),
            ("ci.audio_codec = static_cast<MaterialAudioCodec>(1);", "a literal cast to MaterialAudioCodec"),
            ("clip.audioCodec = WriterAudioCodec(3);", "a literal made a WriterAudioCodec"),
        ]
        for line, what in cases:
            with self.subTest(line=line):
                code, out = run("plugins/sources/vsrc_x/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("plugins/sources/vsrc_x/X.cpp:2: ", out)
                self.assertIn(what, out)

    def test_names_conversions_of_outside_numbers_and_their_places_pass(self):
        cases = [
            ("plugins/sources/vsrc_x/X.cpp", "if (type == MediaFile::kOvxLink) return;"),
            ("plugins/sources/vsrc_x/X.cpp", "info.mediaFileType = qvn::media::MediaFileOf(nMediaFileType);"),
            ("plugins/sources/vsrc_x/X.cpp", "switch (type) { case MediaFile::kP2: break; }"),
            ("vrkdatareader/mxf/X.cpp", "m_info.videoDataType = qvn::media::VideoDataTypeOf(cdci.videoDataType);"),
            ("plugins/sources/vsrc_x/X.cpp", "if (job.xStatus.GetCode() == 10) return;"),
            ("plugins/sources/vsrc_x/X.cpp", "// Code(type) == 37 in a comment"),
            ("plugins/sources/vsrc_x/X.cpp", 'Log("Code(type) == 37");'),
            ("edl/element_details.cpp", "type = qvn::media::EdlClipEffectOf(Lookup(kEffectTypes, text, 0));"),
            ("edl/edit.cpp", "if (type < EdlTrackEffect::kColorCorrection) return;"),
            ("mediavocab/codec/MediaCodes.h", "constexpr MediaFile kSome = static_cast<MediaFile>(37);"),
            ("plugins/sources/vsrc_x/tests/x_test.cpp", "EXPECT_EQ(FindMediaFile(MediaFileOf(77)), nullptr);"),
        ]
        for rel, line in cases:
            with self.subTest(rel=rel, line=line):
                code, out = run(rel, "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 0, out)


    def test_server_video_codecs_are_held_to_their_names(self):
        refused = [
            ("info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(31);", "a literal made a OvxVideoCodec by its conversion"),
            ("codec = static_cast<qvn::media::OvxVideoCodec>(5);", "a literal cast to OvxVideoCodec"),
            ("return OvxVideoCodec{6};", "a literal made a OvxVideoCodec"),
            ("if (qvn::media::Code(info.m_nVideoCodec) == 31) return;", "a numbering's code compared with a literal"),
            ("switch (Code(info.m_nVideoCodec)) { case 5: break; }", "a switch on a numbering's code"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("jobs/edl/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("jobs/edl/X.cpp:2: " + what, out)
        allowed = [
            "if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kXdcamHd) return;",
            "info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(file.videoCodec);",
            "CreateFrameTarget(qvn::media::Code(info.m_nVideoCodec));",
        ]
        for line in allowed:
            with self.subTest(line=line):
                code, out = run("jobs/edl/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 0, out)

    def test_gateway_clip_codecs_are_held_to_their_names(self):
        refused = [
            ("m_nVideoCodec = qvn::media::ClipCodecOf(7777);", "a literal made a ClipCodec by its conversion"),
            ("if (m_nVideoCodec == static_cast<ClipCodec>(34)) return;", "a literal cast to ClipCodec"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("vrkdatareader/ovx/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("vrkdatareader/ovx/X.cpp:2: " + what, out)
        code, out = run("vrkdatareader/ovx/X.cpp", "void F() {\n  m_nVideoCodec = qvn::media::ClipCodecOf(video.codec());\n}\n")
        self.assertEqual(code, 0, out)

    def test_a_files_own_name_for_a_numbering_is_held_too(self):
        head = "using C = qvn::media::OvxVideoCodec;\ntypedef qvn::media::ClipCodec Clip;\nvoid F() {\n  "
        refused = [
            ("return static_cast<C>(5);", "a literal cast to OvxVideoCodec (as C)"),
            ("r.m_nVideoCodec = C{31};", "a literal made a OvxVideoCodec (as C)"),
            ("return Clip(7);", "a literal made a ClipCodec (as Clip)"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("mediavocab/clipinfo/X.cpp", head + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("mediavocab/clipinfo/X.cpp:4: " + what, out)
        allowed = ["return C::kMjpeg;", "return Clip::kImx30;", "r.m_nVideoCodec = qvn::media::OvxVideoCodecOf(code);",
                   "G(C(x), D(5));"]
        for line in allowed:
            with self.subTest(line=line):
                # The names themselves are refused; what is spelled by them is not.
                code, out = run("mediavocab/clipinfo/X.cpp", head + line + "\n}\n")
                self.assertIn("mediavocab/clipinfo/X.cpp:1: OvxVideoCodec under another name (C)", out)
                self.assertNotIn("X.cpp:4:", out)
        # Another file's name for something else is not held to the numbering.
        code, out = run("mediavocab/clipinfo/X.cpp", "using C = Other;\nvoid F() {\n  return C(5);\n}\n")
        self.assertEqual(code, 0, out)

    def test_wrapper_types_are_held_to_their_names(self):
        refused = [
            ("s.nWrapperType = qvn::media::WrapperTypeOf(5);", "a literal made a WrapperType by its conversion"),
            ("if (qvn::media::Code(profile.nWrapperType) == 7) return;", "a numbering's code compared with a literal"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("ftp/jobio/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("ftp/jobio/X.cpp:2: " + what, out)
        code, out = run("ftp/jobio/X.cpp", "void F() {\n  p.nWrapperType = qvn::media::WrapperTypeOf(s.fileType);\n}\n")
        self.assertEqual(code, 0, out)

    def test_edit_picture_formats_are_held_to_their_names(self):
        refused = [
            ("CVrkEdlParser parser(qvn::media::EditPictureFormatOf(3), &h);",
             "a literal made a EditPictureFormat by its conversion"),
            ("if (m_targetFormat == static_cast<EditPictureFormat>(4)) return;", "a literal cast to EditPictureFormat"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("mmemixer/editreaders/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("mmemixer/editreaders/X.cpp:2: " + what, out)
        code, out = run("mmemixer/editreaders/X.cpp",
                        "void F() {\n  CVrkEdlParser parser(qvn::media::EditPictureFormatOf(m_targetFormat), &h);\n}\n")
        self.assertEqual(code, 0, out)

    def test_resolution_codes_are_held_to_their_names(self):
        refused = [
            ("s.resolution = qvn::media::ResolutionCodeOf(4);", "a literal made a ResolutionCode by its conversion"),
            ("if (targetKind == static_cast<ResolutionCode>(3)) return;", "a literal cast to ResolutionCode"),
            ("p.nTargetResolution = qvn::media::ResolutionCodeOf(qvn::media::Code(format));",
             "a numbering's code made a ResolutionCode outside the registry's conversions"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("jobs/handler/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("jobs/handler/X.cpp:2: " + what, out)
        code, out = run("jobs/handler/X.cpp",
                        "void F() {\n  source.nResolution = qvn::media::ResolutionCodeOf(header.sizeClass);\n}\n")
        self.assertEqual(code, 0, out)

    def test_video_standards_are_held_to_their_names_and_cross_by_the_conversions(self):
        refused = [
            ("info.m_nVideoStandard = qvn::media::Code(video.resolution);",
             "another numbering's code made m_nVideoStandard (a VideoStandard's code)"),
            ("info.m_nVideoStandard = Code(ResolutionCode::kLow625);",
             "another numbering's code made m_nVideoStandard (a VideoStandard's code)"),
            ("source.nResolution = qvn::media::ResolutionCodeOf(info.m_nVideoStandard);",
             "m_nVideoStandard (a VideoStandard's code) made another numbering's value"),
            ("const auto s = qvn::media::VideoStandardOf(5);", "a literal made a VideoStandard by its conversion"),
            ("const auto s = qvn::media::VideoStandardOf(qvn::media::Code(video.resolution));",
             "a numbering's code made a VideoStandard outside the registry's conversions"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("jobs/edl/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("jobs/edl/X.cpp:2: " + what, out)
        for line in ("info.m_nVideoStandard = qvn::media::Code(qvn::media::VideoStandardFor(video.resolution));",
                     "source.nResolution = qvn::media::ResolutionCodeFor(qvn::media::VideoStandardOf(info.m_nVideoStandard));",
                     "info.m_nVideoStandard = qvn::media::Code(standard);"):
            with self.subTest(line=line):
                code, out = run("jobs/edl/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 0, out)

    def test_a_files_short_names_of_a_type_are_held_to_its_names(self):
        text = ("using W = qvn::media::WrapperType;\n"
                "bool F(W t) {\n"
                "  if (t == W::kQuickTime) return true;\n"
                "  d.fileSettings.targetFormat = static_cast<W>(20);\n"
                "  return t == W{7};\n"
                "}\n")
        code, out = run("jobs/edl/X.cpp", text)
        self.assertEqual(code, 1, out)
        self.assertIn("jobs/edl/X.cpp:4: a literal cast to WrapperType", out)
        self.assertIn("jobs/edl/X.cpp:5: a literal made a WrapperType", out)
        self.assertNotIn("X.cpp:3:", out)
        # A short name of another type is not held to the numbering's rules.
        code, out = run("jobs/edl/X.cpp", "using W = std::vector<int>;\nauto v = W{7};\n")
        self.assertEqual(code, 0, out)

    def test_job_types_nle_kinds_and_job_events_are_held_to_their_names(self):
        refused = [
            ("job.jobType = QvnJobTypeOf(7);", "a literal made a QvnJobType by its conversion"),
            ("if (Code(job->jobType) == 12) return;", "a numbering's code compared with a literal"),
            ("switch (Code(row.jobType)) { case 16: break; }", "a switch on a numbering's code"),
            ("if (p->GetNLEType() == static_cast<NleKind>(1)) return;", "a literal cast to NleKind"),
            ("if (p->GetNLEType() == NleKindOf(4)) return;", "a literal made a NleKind by its conversion"),
            ("ReportJobStatus(JobEvent{101}, 0);", "a literal made a JobEvent"),
            ("if (Code(row.statusEvent) != 104) return;", "a numbering's code compared with a literal"),
            ("if (s.defaultJobType == 2) return;", "a literal compared with or assigned to defaultJobType"),
            ("form.defaultJobType = 7;", "a literal compared with or assigned to defaultJobType"),
        ]
        for line, what in refused:
            with self.subTest(line=line):
                code, out = run("qvn_lib/app/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("qvn_lib/app/X.cpp:2: " + what, out)
        allowed = [
            ("qvn_lib/app/X.cpp", "if (job.jobType == QvnJobType::kGrabField) return;"),
            ("qvn_lib/app/X.cpp", "const QvnJobType t = QvnJobTypeOf(static_cast<int32_t>(s.defaultJobType));"),
            ("ftp/jobio/X.cpp", "if (kind >= NleKind::kFinalCut && kind <= NleKind::kAdobe) return;"),
            ("jobs/handler/X.cpp", "ReportJobStatus(JobEvent::kProgress, remaining);"),
            ("qvn_lib/core/DropJobSettings.cpp", "defaultJobType = 1;"),
            ("qvn_lib/app/tests/x_test.cpp", "job.jobType = QvnJobTypeOf(10);"),
        ]
        for rel, line in allowed:
            with self.subTest(rel=rel, line=line):
                code, out = run(rel, "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 0, out)

    def test_int_fields_holding_a_numbering_are_held_to_its_names(self):
        refused = ["if (info.m_nCompressionType == 5) return;", "info.m_nCompressionType = 31;",
                   "if (2 == this->Info().m_nCompressionType) return;", "bool hd = info.m_nCompressionType != 0x2;"]
        for line in refused:
            with self.subTest(line=line):
                code, out = run("vrktranscoder/block/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("vrktranscoder/block/X.cpp:2: a literal compared with or assigned to m_nCompressionType", out)
        allowed = [
            ("vrktranscoder/block/X.cpp", "info.m_nCompressionType = qvn::media::Code(format);"),
            ("vrktranscoder/block/X.cpp", "if (OvxVideoCodecOf(info.m_nCompressionType) == OvxVideoCodec::kMjpegHd) return;"),
            ("vrktranscoder/block/X.cpp", "keep = info.m_nCompressionType; info.m_nCompressionType = keep;"),
            ("mxfmeta/native/X.cpp", "if (nCompressionType == 0) return bHd ? 2 : 1;"),
            ("mediavocab/clipmeta/info/VrkMXFInfo.cpp", "m_nCompressionType = 0;"),
            ("vrktranscoder/block/tests/x_test.cpp", "info.m_nCompressionType = 5;"),
        ]
        for rel, line in allowed:
            with self.subTest(rel=rel, line=line):
                code, out = run(rel, "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 0, out)

    def test_a_headers_name_for_a_numbering_holds_where_it_is_included(self):
        header = "namespace zok {\nusing FileType = qvn::media::MediaFile;\n}\n"
        user = '#include "zokreaders/Source.h"\n'
        files = {"zokreaders/Types.h": header,
                 "zokreaders/Source.h": '#include "zokreaders/Types.h"\nvoid G(zok::FileType t);\n',
                 "zokreaders/Multi.cpp": user + "void F() {\n  G(FileType{7});\n  G(zok::FileType(49));\n"
                                                "  G(static_cast<zok::FileType>(2));\n  G(FileType::kWave);\n}\n"}
        code, out = run_tree(files)
        self.assertEqual(code, 1, out)
        self.assertIn("zokreaders/Multi.cpp:3: a literal made a MediaFile (as FileType)", out)
        self.assertIn("zokreaders/Multi.cpp:4: a literal made a MediaFile (as FileType)", out)
        self.assertIn("zokreaders/Multi.cpp:5: a literal cast to MediaFile (as FileType)", out)
        self.assertNotIn("Multi.cpp:6:", out)
        # A file that does not include the header, or names another type so, is not held to it.
        files["zokservices/Factory.cpp"] = "using FileType = std::int32_t;\nvoid F() {\n  H(FileType{7});\n}\n"
        files["zokreaders/Other.cpp"] = "void F() {\n  H(FileType{7});\n}\n"
        files["zokreaders/Own.cpp"] = user + "using FileType = int;\nvoid F() {\n  H(FileType{7});\n}\n"
        del files["zokreaders/Multi.cpp"]
        code, out = run_tree(files)
        self.assertEqual(out.strip().splitlines(),
                         ["zokreaders/Types.h:2: MediaFile under another name (FileType): "
                          "using FileType = qvn::media::MediaFile;"])


    def test_a_numbering_is_spelled_by_its_own_name_tests_too(self):
        refused = [
            ("jobs/edl/X.cpp", "using C = qvn::media::OvxVideoCodec;", "OvxVideoCodec under another name (C)"),
            ("nle/Avid/X.cpp", "typedef qvn::media::ClipCodec Clip;", "ClipCodec under another name (Clip)"),
            ("zokreaders/X.h", "using FileType = qvn::media::MediaFile;", "MediaFile under another name (FileType)"),
            ("tests/e2e/x_test.cpp", "using Video = qvn::media::VideoDataType;",
             "VideoDataType under another name (Video)"),
            ("mxfmeta/tests/x_test.cpp", "  using V = OvxVideoCodec;", "OvxVideoCodec under another name (V)"),
            ("qvn_lib/app/X.cpp", "using J = QvnJobType;", "QvnJobType under another name (J)"),
            ("ftp/jobio/tests/x_test.cpp", "  using enum qvn::media::OvxVideoCodec;",
             "OvxVideoCodec's enumerators made bare (using enum)"),
            ("jobs/handler/bench/x_bench.cpp", "using enum EditPictureFormat;",
             "EditPictureFormat's enumerators made bare (using enum)"),
        ]
        for rel, line, what in refused:
            with self.subTest(rel=rel, line=line):
                code, out = run(rel, "void F() {}\n" + line + "\n")
                self.assertEqual(code, 1, out)
                self.assertIn(rel + ":2: " + what, out)
        allowed = [
            ("jobs/edl/X.cpp", "using qvn::media::OvxVideoCodec;"),
            ("jobs/edl/tests/x_test.cpp", "using qvn::media::VideoDataType;"),
            ("jobs/edl/X.cpp", "using OvxVideoCodec = qvn::media::OvxVideoCodec;"),
            ("vrkdatareader/base/MediaFileTypes.h", "using MediaFileType = qvn::media::MediaFile;"),
            ("vrkdatareader/base/MediaFileTypes.h", "using _VideoDataType = qvn::media::VideoDataType;"),
            ("jobs/edl/X.cpp", "using C = CMXF_Tarro_ClipInfo;"),
            ("jobs/edl/X.cpp", "using enum Colour;"),
            ("jobs/edl/X.cpp", "// using C = qvn::media::OvxVideoCodec;"),
            ("mediavocab/codec/MediaRegistry.h", "using C = OvxVideoCodec;"),
        ]
        for rel, line in allowed:
            with self.subTest(rel=rel, line=line):
                code, out = run(rel, "void F() {}\n" + line + "\n")
                self.assertEqual(code, 0, out)

    def test_a_code_carried_from_one_numbering_to_another_is_refused(self):
        refused = [
            "return qvn::media::OvxVideoCodecOf(qvn::media::Code(type));",
            "info.m_nVideoCodec = OvxVideoCodecOf( Code(videoDataType));",
            "const auto c = static_cast<qvn::media::ClipCodec>(Code(codec));",
            "return VrkDataReader::_VideoDataType{qvn::media::Code(codec)};",
            "s.fileType = qvn::media::WrapperTypeOf(qvn::media::Code(kind));",
            "ReportJobStatus(JobEventOf(Code(job.jobType)), 0);",
        ]
        for line in refused:
            with self.subTest(line=line):
                code, out = run("jobs/processors/backup/X.cpp", "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 1, out)
                self.assertIn("jobs/processors/backup/X.cpp:2: a numbering's code made a ", out)
                self.assertIn("outside the registry's conversions", out)
        allowed = [
            ("jobs/processors/backup/X.cpp", "info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(file.videoCodec);"),
            ("jobs/processors/backup/X.cpp", "const auto* row = qvn::media::FindOvxVideoCodec(qvn::media::Code(type));"),
            ("jobs/processors/backup/X.cpp", "return qvn::clipinfo::VideoDataTypeToCodecType(type);"),
            ("mediavocab/codec/MediaRegistry.h", "const ClipCodec kept = ClipCodecOf(Code(type));"),
            ("mediavocab/clipinfo/ClipCodes.cpp", "return qvn::media::ClipCodecOf(qvn::media::Code(t));"),
            ("jobs/processors/backup/tests/x_test.cpp", "EXPECT_EQ(OvxVideoCodecOf(Code(type)), OvxVideoCodec::kDv);"),
        ]
        for rel, line in allowed:
            with self.subTest(rel=rel, line=line):
                code, out = run(rel, "void F() {\n  " + line + "\n}\n")
                self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
