// Whole jobs as clients send them (tests/golden): each is read through the
// job base, so xsi:type picks the kind, written back to the same canonical
// XML, and valid under the project's schemas. Spot checks show where the
// values land.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "services/generated/job/tests/JobKinds.h"

namespace {

using jobtest::Context;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

struct Golden {
  const char* file;
  int type;  // the class the reader must create
};

const Golden kGoldens[] = {
    {"transfer-clip.xml", SOAP_TYPE_job_qvn__TransferJob},
    {"transfer-files.xml", SOAP_TYPE_job_qvn__TransferJob},
    {"transfer-audio.xml", SOAP_TYPE_job_qvn__TransferJob},
    {"transfer-edl.xml", SOAP_TYPE_job_qvn__TransferJob},
    {"transfer-graphics.xml", SOAP_TYPE_job_qvn__TransferJob},
    {"grab-single.xml", SOAP_TYPE_job_qvn__GrabJob},
    {"grab-multi.xml", SOAP_TYPE_job_qvn__GrabJob},
    {"update.xml", SOAP_TYPE_job_qvn__UpdateJob},
    {"cancel.xml", SOAP_TYPE_job_qvn__CancelJob},
    {"delete-media.xml", SOAP_TYPE_job_qvn__DeleteMediaJob},
    {"move-file.xml", SOAP_TYPE_job_qvn__MoveFileJob},
    {"create-metadata.xml", SOAP_TYPE_job_qvn__CreateMetadataJob},
    {"reference.xml", SOAP_TYPE_job_qvn__ReferenceJob},
};

// The struct and this function share the name Golden in one scope. C++ allows that, but once the
// function is declared the plain name means the function, so the kGoldens array, which names the
// struct, has to stay above it.
std::string Golden(const char* file) { return ReadFile(jobtest::kGoldenDir + "/" + file); }

// Reads each golden twice, lax and strict, and checks class and round trip on both; the schema
// check comes once at the end, over the collected outputs. A failed read ends the whole test
// through ASSERT_NE, so later goldens and the schema check are then not reached.
TEST(JobGoldens, EachKindReadsWritesBackAndValidates) {
  TempDir dir;
  std::vector<std::string> written;
  for (const auto& g : kGoldens) {
    SCOPED_TRACE(g.file);
    const std::string in = Golden(g.file);
    for (const bool strict : {false, true}) {
      // A new context per pass keeps the error state and mode of one read apart from the next. The
      // job is used only inside this scope because gSOAP ties the objects it reads to the soap
      // context.
      Context ctx(strict);
      int error = 0;
      job::entities__Job* jobp = jobtest::ReadJob(ctx, in, &error);
      ASSERT_NE(jobp, nullptr) << "strict " << strict << " error " << error;
      // ReadJob returns a base pointer, so a wrongly chosen class would still be non-null.
      // soap_type is virtual and reports the object's own class number: for update.xml it has to
      // be the UpdateJob number, not that of entities__Job.
      EXPECT_EQ(jobp->soap_type(), g.type);
      const std::string out = jobtest::WriteAs(ctx, *jobp, "job");
      EXPECT_EQ(jobtest::Canonical(dir, "out.xml", out), jobtest::Canonical(dir, "in.xml", in));
      // Both passes are compared with the same input, so one output per golden is enough for the
      // schemas: 13 rows give 13 documents, not 26.
      if (!strict) written.push_back(out);
    }
  }
  EXPECT_EQ(jobtest::JobValidationErrors(dir, written), "");
}

// The profile documents are kept as the text of their XML, byte for byte.
TEST(JobGoldens, ProfileDocumentsAreKeptByteForByte) {
  const struct {
    const char* file;
    const char* start;  // the profile element's start, found in the golden
    const char* end;
  } rows[] = {
      {"transfer-clip.xml", "<VrkEncoder version=\"2\">", "</VrkEncoder>"},
      {"transfer-files.xml", "<WrapperProfile", "</WrapperProfile>"},
      {"transfer-audio.xml", "<VrkEncoder>", "</VrkEncoder>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string in = Golden(row.file);
    const auto from = in.find(row.start);
    // The search for the closing tag starts at the profile, and the tag's length is added so that
    // the cut includes it: with the start at 100 and a 13-character closing tag at 300, to is 313
    // and the cut is 213 characters long.
    const auto to = in.find(row.end, from) + std::strlen(row.end);
    ASSERT_NE(from, std::string::npos);
    const std::string profile = in.substr(from, to - from);

    Context ctx;
    int error = 0;
    // dynamic_cast of a null pointer gives null, so a failed read and a job of another class both
    // stop at the next check, which prints the reader's error code.
    auto* transfer = dynamic_cast<job::qvn__TransferJob*>(jobtest::ReadJob(ctx, in, &error));
    ASSERT_NE(transfer, nullptr) << error;
    ASSERT_NE(transfer->Dests, nullptr);
    ASSERT_FALSE(transfer->Dests->Dest.empty());
    // Stays null when the destination or its format is of a class not handled below, and the check
    // after the branches then fails instead of building a string from nothing.
    const char* kept = nullptr;
    if (auto* clip = dynamic_cast<job::entities__DestClip*>(transfer->Dests->Dest[0])) {
      auto* format = dynamic_cast<job::entities__FormatClipEncoderProfile*>(clip->Format);
      ASSERT_NE(format, nullptr);
      kept = format->__any;
    } else if (auto* file = dynamic_cast<job::entities__DestFile*>(transfer->Dests->Dest[0])) {
      if (auto* wrapper = dynamic_cast<job::entities__FormatFileWrapperProfile*>(file->Format)) kept = wrapper->__any;
      if (auto* encoder = dynamic_cast<job::entities__FormatFileEncoderProfile*>(file->Format)) kept = encoder->__any;
    }
    ASSERT_NE(kept, nullptr);
    // The conversion to a string makes this compare characters, not addresses. The next check
    // looks for the same text in the raw output, because a canonical form could hide a change of
    // spelling.
    EXPECT_EQ(std::string(kept), profile);
    EXPECT_NE(jobtest::WriteAs(ctx, *transfer, "job").find(profile), std::string::npos);
  }
}

TEST(JobGoldens, ClipTransferHoldsItsValues) {
  Context ctx;
  int error = 0;
  auto* transfer = dynamic_cast<job::qvn__TransferJob*>(jobtest::ReadJob(ctx, Golden("transfer-clip.xml"), &error));
  ASSERT_NE(transfer, nullptr) << error;
  EXPECT_EQ(transfer->CreationDateTime, 1798365600);  // 2026-12-27T10:00:00Z
  ASSERT_NE(transfer->Agents, nullptr);
  ASSERT_EQ(transfer->Agents->Agent.size(), 1u);
  auto* initiator = dynamic_cast<job::entities__JobInitiator*>(transfer->Agents->Agent[0]);
  ASSERT_NE(initiator, nullptr);
  EXPECT_EQ(initiator->Name, "Console");
  ASSERT_NE(initiator->UserName, nullptr);
  EXPECT_EQ(*initiator->UserName, "ops");

  auto* sources = dynamic_cast<job::entities__MediaSources*>(transfer->Source);
  ASSERT_NE(sources, nullptr);
  ASSERT_EQ(sources->Media.size(), 1u);
  auto* clip = dynamic_cast<job::entities__SourceMediaClip*>(sources->Media[0]);
  ASSERT_NE(clip, nullptr);
  // Optional members are pointers that are null when the value was absent, so they are tested
  // together before any is dereferenced. For isIngest this tests presence; its value is checked
  // separately below.
  ASSERT_TRUE(clip->qzlId && clip->umId && clip->varId && clip->materialId && clip->isIngest && clip->essence);
  EXPECT_EQ(*clip->qzlId, "12B");
  EXPECT_EQ(*clip->umId, "AB12CD34");
  EXPECT_TRUE(*clip->isIngest);
  EXPECT_EQ(*clip->essence, job::vrktyp__Essence__LongGOP);
  ASSERT_NE(clip->Server, nullptr);
  ASSERT_NE(clip->Server->GigE, nullptr);
  ASSERT_NE(clip->Server->GigE->port, nullptr);
  EXPECT_EQ(*clip->Server->GigE->port, 2121);
  EXPECT_EQ(clip->Server->GigE->IPAddress1, "127.0.0.1");
  auto* metadata = dynamic_cast<job::entities__MetadataSource*>(clip->Metadata);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->umId, "AB12CD34");
  ASSERT_NE(metadata->Vrk_USCOREMetadatas, nullptr);

  auto* bounds = dynamic_cast<job::entities__BoundariesTC32*>(sources->Boundaries);
  ASSERT_NE(bounds, nullptr);
  EXPECT_EQ(bounds->tcSystem, job::vrktyp__VideoEncodingSystem__pal);
  auto* in = dynamic_cast<job::entities__TC32Specified*>(bounds->ShortIn);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->timecode, "10:00:00:00");
  ASSERT_NE(bounds->ProtectIn, nullptr);
  // This timecode is ten seconds earlier than ShortIn, so swapped members would show. ProtectIn is
  // declared as the class with a timecode and needs no cast, while ShortIn is a base pointer that
  // could also refer to a timecode by name.
  EXPECT_EQ(bounds->ProtectIn->timecode, "09:59:50:00");

  auto* dest = dynamic_cast<job::entities__DestClip*>(transfer->Dests->Dest.at(0));
  ASSERT_NE(dest, nullptr);
  ASSERT_NE(dest->keepPartial, nullptr);
  EXPECT_EQ(*dest->keepPartial, job::entities__KeepPartial__True);
  ASSERT_NE(dest->Ids, nullptr);
  ASSERT_NE(dest->Ids->VarID, nullptr);
  EXPECT_EQ(dest->Ids->VarID->mode, job::entities__IdUsageMode__Overwrite);
  ASSERT_NE(dest->AutoGrab, nullptr);
  auto* interval = dynamic_cast<job::entities__IntervalInFields*>(dest->AutoGrab->Interval);
  ASSERT_NE(interval, nullptr);
  EXPECT_EQ(interval->value, "50");
  ASSERT_NE(transfer->AutoGrab, nullptr);
  ASSERT_NE(transfer->AutoGrab->Media, nullptr);
  EXPECT_EQ(transfer->AutoGrab->Media->path, "/srv/auto");
}

TEST(JobGoldens, FilesGrabAndUpdateHoldTheirValues) {
  {
    Context ctx;
    int error = 0;
    auto* transfer = dynamic_cast<job::qvn__TransferJob*>(jobtest::ReadJob(ctx, Golden("transfer-files.xml"), &error));
    ASSERT_NE(transfer, nullptr) << error;
    // Both agent kinds, and an agent without xsi:type as the base class.
    ASSERT_EQ(transfer->Agents->Agent.size(), 2u);
    EXPECT_NE(dynamic_cast<job::entities__JobProcessor*>(transfer->Agents->Agent[0]), nullptr);
    // Compared by type number because a cast to the base class would succeed for a derived agent
    // too and prove nothing.
    EXPECT_EQ(transfer->Agents->Agent[1]->soap_type(), SOAP_TYPE_job_entities__Agent);
    auto* sources = dynamic_cast<job::entities__MediaSources*>(transfer->Source);
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->Media.size(), 3u);
    EXPECT_EQ(sources->Media[0]->Metadata->soap_type(), SOAP_TYPE_job_entities__MetadataSourcePath);
    auto* custom = dynamic_cast<job::entities__MetadataSourceCustom*>(sources->Media[1]->Metadata);
    ASSERT_NE(custom, nullptr);
    ASSERT_NE(custom->MetadataSourcePath, nullptr);
    EXPECT_EQ(custom->MetadataSourcePath->location, "/media/b.vrk.xml");
    EXPECT_EQ(custom->MetadataSourcePath->umId, "");
    EXPECT_EQ(sources->Media[2]->Metadata->soap_type(), SOAP_TYPE_job_entities__MetadataNone);
    auto* bounds = dynamic_cast<job::entities__BoundariesTC64*>(sources->Boundaries);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->tcType, job::vrktyp__PrimaryTC__1);
    auto* out = dynamic_cast<job::entities__TC64ByName*>(bounds->ShortOut);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->name, job::entities__TimecodeName__ShortRef);
    auto* file = dynamic_cast<job::entities__DestFile*>(transfer->Dests->Dest.at(0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, "/out");
    ASSERT_NE(file->Metadata, nullptr);
    ASSERT_NE(file->Metadata->SerialNumber, nullptr);
    // Held as text: 123456789012345678 is far above 4294967295, the largest 32-bit unsigned value,
    // and must come back digit for digit.
    EXPECT_EQ(*file->Metadata->SerialNumber, "123456789012345678");
    ASSERT_NE(file->Metadata->FreeMetadata, nullptr);
    EXPECT_EQ(file->Metadata->FreeMetadata->__any.size(), 2u);
    ASSERT_NE(file->Referencings, nullptr);
    ASSERT_EQ(file->Referencings->Referencing.size(), 1u);
    EXPECT_NE(dynamic_cast<job::ns2__AvidWebServicesReferencing*>(file->Referencings->Referencing[0]), nullptr);
    EXPECT_NE(dynamic_cast<job::entities__DestAvidTM*>(transfer->Dests->Dest.at(1)), nullptr);
  }
  {
    Context ctx;
    int error = 0;
    auto* grab = dynamic_cast<job::qvn__GrabJob*>(jobtest::ReadJob(ctx, Golden("grab-multi.xml"), &error));
    ASSERT_NE(grab, nullptr) << error;
    auto* image = dynamic_cast<job::entities__ImageTC64*>(grab->Image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, job::vrktyp__ImageKind__frame);
    auto* at = dynamic_cast<job::entities__TC64Specified*>(image->Location);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->date, "2026-12-27");
    ASSERT_NE(grab->MultipleMedia, nullptr);
    ASSERT_EQ(grab->MultipleMedia->Media.size(), 2u);
    auto* eye = dynamic_cast<job::entities__Media3DDestGrab*>(grab->MultipleMedia->Media[0]);
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(eye->Views3D, nullptr);
    EXPECT_EQ(*eye->Views3D, job::entities__Views3D__Both);
    EXPECT_NE(dynamic_cast<job::entities__MultiViewMediaDestGrab*>(grab->MultipleMedia->Media[1]), nullptr);
    // This grab fills MultipleMedia and leaves the single Media pointer null, so code that handles
    // grabs has to be ready for either.
    EXPECT_EQ(grab->Media, nullptr);
  }
  {
    Context ctx;
    int error = 0;
    auto* update = dynamic_cast<job::qvn__UpdateJob*>(jobtest::ReadJob(ctx, Golden("update.xml"), &error));
    ASSERT_NE(update, nullptr) << error;
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a reader that
    // went through floating point would give 9007199254740992 here.
    EXPECT_EQ(update->jobId, 9007199254740993LL);
    EXPECT_NE(dynamic_cast<job::entities__BoundariesTC64*>(update->Boundaries), nullptr);
  }
}

// A request's job element is declared with its kind: its own reader reads it
// as that kind whether or not xsi:type says so, and writes it with xsi:type.
TEST(JobGoldens, TheDeclaredKindReadsWithoutXsiType) {
  TempDir dir;
  const std::string in = Golden("transfer-clip.xml");
  const std::string mark = " xsi:type=\"qvn:TransferJob\"";
  const auto at = in.find(mark);
  ASSERT_NE(at, std::string::npos);
  std::string bare = in;
  bare.erase(at, mark.size());
  for (const std::string& xml : {bare, in}) {
    Context ctx;
    // Held by value and read through its own soap_in, so no xsi:type is needed to pick a class. It
    // is declared after ctx and therefore destroyed before the context it refers to.
    job::qvn__TransferJob transfer;
    transfer.soap_default(ctx.get());
    ctx.BeginRead(xml);
    ASSERT_NE(transfer.soap_in(ctx.get(), "job", nullptr), nullptr) << ctx.get()->error;
    ASSERT_EQ(soap_end_recv(ctx.get()), SOAP_OK);
    EXPECT_NE(dynamic_cast<job::entities__MediaSources*>(transfer.Source), nullptr);
    // The expected side is the golden with xsi:type in both rounds. In the round that reads bare,
    // this passes only if the writer puts the attribute back.
    EXPECT_EQ(jobtest::Canonical(dir, "out.xml", jobtest::WriteAs(ctx, transfer, "job")),
              jobtest::Canonical(dir, "in.xml", in));
  }
}

}  // namespace
