#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "JobListFixture.h"
#include "qvn_lib/core/JobList.h"
#include "testsupport/testsupport.h"
#include "toolbox/text/Secrets.h"

namespace {

using joblist_test::LineCapture;
using joblist_test::MakeJob;
using qvn::JobInfo;
using qvn::JobUpdate::kEnded;

struct JobListTest : ::testing::Test {
  JobListTest() { tzset(); }
  ~JobListTest() override { tzset(); }

  qvn::testsupport::ScopedEnv tz{"TZ", std::string("UTC")};
  int maxListJobs = 250;
  bool testMode = false;
  joblist_test::UpdateQueue queue;
  qvn::CJobList jobs{joblist_test::TestHost(&maxListJobs, &testMode),
                     [this](int32_t id, uint32_t mask) { queue.Post(id, mask); }};

  void Drain() {
    std::pair<int32_t, uint32_t> update;
    while (queue.Pop(update)) jobs.OnJobUpdate(update.first, update.second);
  }
  std::string Cell(int32_t id, int column) {
    const int at = jobs.List().FindItem(id);
    return at < 0 ? "<absent>" : jobs.List().GetItemText(at, column);
  }
  std::vector<int32_t> Order() const {
    std::vector<int32_t> out;
    for (int i = 0; i < jobs.List().GetItemCount(); ++i) out.push_back(jobs.List().GetItemData(i));
    return out;
  }
  // A job that ran and ended with `code`.
  void RunToEnd(JobInfo job, int32_t code, JobEvent lastEvent = JobEvent::kProgress) {
    job.status.code = code;
    job.status.brief = code == 0 ? "OK" : "Clip not found";
    jobs.OnNewJob(job);
    jobs.OnJobStatus(job, JobEvent::kStarting, 0);
    jobs.OnJobStatus(job, lastEvent, 0);
    jobs.OnJobFinished(job);
    jobs.OnJobEnded(job.id);
    Drain();
  }
};

TEST_F(JobListTest, RowsShowSourceDestinationProgressAndEnd) {
  JobInfo job = MakeJob(5, 1, "\\\\srv\\share\\clips\\000123A.mxf", {"ftp://ovx:secret@10.0.0.9/Seq/000123A.CLP"});
  job.clientJobId = "Q-77";
  jobs.OnNewJob(job);
  Drain();
  EXPECT_EQ(Cell(5, 0), "Backup");
  EXPECT_EQ(Cell(5, 1), "\\\\srv\\share\\clips\\");
  EXPECT_EQ(Cell(5, 2), "000123A.mxf");
  EXPECT_EQ(Cell(5, 3), "ftp://ovx:*****@10.0.0.9/Seq/000123A.CLP");
  EXPECT_EQ(Cell(5, 4), "Scheduled");
  EXPECT_EQ(Cell(5, 9), "Q-77");

  // Starting: the resolved targets, a transcoding one in brackets.
  job.startTime = 1700000000 + 3600 + 120 + 5;
  job.destinations[0].targetPath = "ftp://ovx:secret@10.0.0.9/Seq/000124A.CLP";
  job.destinations.push_back({"D:\\out\\b.mov", "D:\\out\\b.mov", true, 0, {}});
  jobs.OnJobStatus(job, JobEvent::kStarting, 0);
  Drain();
  EXPECT_EQ(Cell(5, 3), "ftp://ovx:*****@10.0.0.9/Seq/000124A.CLP // [ D:\\out\\b.mov ]");
  EXPECT_EQ(Cell(5, 4), "Starting ...");
  EXPECT_EQ(Cell(5, 7), "23:15:25");

  struct Progress {
    int32_t value, percent;
    const char* status;
  } progress[] = {{0, 130, "100 %"}, {0, 42, "42 %"}, {90000, 42, "00:30:00"}};
  job.frameRate = 25.0;
  job.currentFrameRate = 24.5;
  job.byteRate = 12.3456;
  for (const auto& p : progress) {
    job.percent = p.percent;
    jobs.OnJobStatus(job, JobEvent::kProgress, p.value);
    Drain();
    EXPECT_EQ(Cell(5, 4), p.status) << p.value << " " << p.percent;
  }
  EXPECT_EQ(Cell(5, 5), "24.50 [25.00] Frm/s");
  EXPECT_EQ(Cell(5, 6), "12.35 MB/s");

  job.status = {7, "Clip not found", "The clip is not on the server.", "", ""};
  job.frameRate = 25.126;
  jobs.OnJobFinished(job);
  jobs.OnJobEnded(5);
  Drain();
  EXPECT_EQ(Cell(5, 4), "[00007] Clip not found");
  EXPECT_EQ(Cell(5, 5), "25.13 Frm/s");
  EXPECT_EQ(Cell(5, 8), "22:13:20");
  EXPECT_TRUE(jobs.Row(5)->finished);
  EXPECT_EQ(Cell(5, 9), "Q-77");  // the XML job file only in test mode
}

TEST_F(JobListTest, JobKindsChangeWhatColumnsShow) {
  // Avid ingest progress leaves the rates as they were.
  JobInfo avid = MakeJob(1, 2, "D:\\in\\a.mxf", {"D:\\out"});
  avid.frameRate = 30.0;
  avid.percent = 10;
  jobs.OnNewJob(avid);
  jobs.OnJobStatus(avid, JobEvent::kProgress, 0);
  Drain();
  EXPECT_EQ(Cell(1, 4), "10 %");
  EXPECT_EQ(Cell(1, 5), "");

  // GrabField drops a trailing ".CLP", a Backup keeps it.
  jobs.OnNewJob(MakeJob(2, 7, "ftp://u:pw@host/Seq/000123A.CLP"));
  jobs.OnNewJob(MakeJob(3, 1, "ftp://u:pw@host/Seq/000123A.CLP"));
  jobs.OnNewJob(MakeJob(4, 7, "ftp://host/Seq/000123A.clp"));
  Drain();
  EXPECT_EQ(Cell(2, 2), "000123A");
  EXPECT_EQ(Cell(2, 1), "ftp://u:*****@host/Seq/");
  EXPECT_EQ(Cell(3, 2), "000123A.CLP");
  EXPECT_EQ(Cell(4, 2), "000123A.clp");

  // A Delete job shows no destination; a Backup of a train is marked.
  jobs.OnNewJob(MakeJob(6, 6, "D:\\in\\x.mxf", {"D:\\gone"}));
  jobs.OnNewJob(MakeJob(7, 1, "ftp://h/Seq/000"));
  Drain();
  EXPECT_EQ(Cell(6, 3), "");
  EXPECT_TRUE(jobs.Row(7)->trainSource);
  EXPECT_FALSE(jobs.Row(3)->trainSource);

  // Busy and IP-failure events carry their value; a stuck destination.
  JobInfo busy = MakeJob(8, 3, "a", {"b"});
  jobs.OnNewJob(busy);
  jobs.OnJobStatus(busy, JobEvent::kServerBusy, 3);
  Drain();
  EXPECT_EQ(Cell(8, 4), "Server busy ... [3]");
  jobs.OnJobStatus(busy, JobEvent::kProgress, 0);  // no progress while busy
  Drain();
  EXPECT_EQ(Cell(8, 4), "0 %");
  busy.destinations[0].statusCode = 4030;
  jobs.OnJobFinished(busy);
  Drain();
  EXPECT_EQ(Cell(8, 4), "Job Stuck");

  // Calls for unknown jobs change nothing.
  EXPECT_EQ(jobs.OnJobStatus(MakeJob(99, 1, "x"), JobEvent::kProgress, 0), 1);
  EXPECT_EQ(jobs.OnJobFinished(MakeJob(99, 1, "x")), 1);
  EXPECT_EQ(jobs.OnJobUpdate(99, kEnded), 0);
}

TEST_F(JobListTest, StatusCsvLineHoldsOneLinePerEndedJob) {
  LineCapture csv("quorvane.csv");
  LineCapture log("quorvane.gui.jobslist");
  JobInfo done = MakeJob(11, 3, "D:\\in\\a.mxf", {"ftp://user:pw@srv/Seq/000001A.CLP", "D:\\out\\b.mxf"});
  done.startTime = 1700000000 - 60;
  done.byteRate = 42.5;
  done.processedFields = 100;
  done.firstProcessedField = 1000;
  done.lastProcessedField = 1100;
  RunToEnd(done, 0);
  RunToEnd(MakeJob(12, 1, "D:\\in\\b.mxf"), 7);
  RunToEnd(MakeJob(13, 1, "D:\\in\\c.mxf"), 7, JobEvent::kFinalizing);  // event 102 also ends failed jobs
  JobInfo odd = MakeJob(14, 3, "D:\\in;x\\say \"hi\"\r\nnext.mxf", {"D:\\o;ut\\z.mxf"});
  odd.frameRate = 25;
  RunToEnd(odd, 0);

  const auto lines = csv.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "2023-11-14 22:12:20;2023-11-14 22:13:20;node-a;3.2.7.119;120; [TEST] ;11;Copy;Done;42.500;0;OK;"
            "\"D:\\in\\a.mxf\";0;\"ftp://user:*****@srv/Seq/000001A.CLP / D:\\out\\b.mxf\";\"00:00:02:00 \"");
  EXPECT_NE(lines[1].find(";12;Backup;Failed;-1.000;7;Clip not found;"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(";\"[unknown]\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(";13;Backup;Failed;"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(";Done;25.000;0;OK;\"D:\\in;x\\say \"\"hi\"\"  next.mxf\";0;\"D:\\o;ut\\z.mxf\";"),
            std::string::npos)
      << lines[3];
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(line.find("pw@"), std::string::npos);
  }
  // The plain line has the header's sixteen fields.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ';'), 15);

  const auto logLines = log.Lines();
  EXPECT_NE(std::find(logLines.begin(), logLines.end(),
                      "[00000011] Job Created [ Copy - D:\\in\\a.mxf -> ftp://user:*****@srv/Seq/000001A.CLP ]"),
            logLines.end());
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "[00000013] Job Failed"), logLines.end());
  EXPECT_NE(std::find(logLines.begin(), logLines.end(),
                      "[00000012] Job FAILED [ 7 - Clip not found ] [ -1.00 MB/s ][ -1.00 Frm/s ]"),
            logLines.end());
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "[00000011] Job TERMINATED [ 42.50 MB/s ][ -1.00 Frm/s ]"),
            logLines.end());
  for (const auto& line : logLines) EXPECT_EQ(line.find("pw@"), std::string::npos) << line;
}

// A writer that splits its output names its first file only once it writes:
// the row and the status line name the file written, not the planned one.
TEST_F(JobListTest, EndedJobNamesTheFilesWritten) {
  LineCapture csv("quorvane.csv");
  JobInfo job = MakeJob(21, 9, "D:\\in\\a.mxf", {"D:\\out\\"});
  job.status.brief = "OK";
  jobs.OnNewJob(job);
  job.destinations[0].targetPath = "D:\\out\\take.wav";
  jobs.OnJobStatus(job, JobEvent::kStarting, 0);
  job.destinations[0].targetPath = "D:\\out\\take.00.wav";
  job.destinations[0].furtherTargets = {"D:\\out\\take.01.wav", "D:\\out\\take.02.wav"};
  jobs.OnJobFinished(job);
  jobs.OnJobEnded(job.id);
  Drain();
  const std::string all = "D:\\out\\take.00.wav + D:\\out\\take.01.wav + D:\\out\\take.02.wav";
  EXPECT_EQ(Cell(21, 3), all);
  const auto lines = csv.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(";\"" + all + "\";"), std::string::npos) << lines[0];
}

TEST_F(JobListTest, PruningAndClearKeepRunningJobs) {
  maxListJobs = 2;
  JobInfo running = MakeJob(1, 3, "a", {"b"});
  jobs.OnNewJob(running);
  Drain();
  for (int32_t id : {2, 3}) RunToEnd(MakeJob(id, 3, "a", {"b"}), 0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 2, 1}));  // running job at the bottom stays
  RunToEnd(MakeJob(4, 3, "a", {"b"}), 0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{4, 3, 1}));
  EXPECT_FALSE(jobs.Row(2).has_value());
  EXPECT_TRUE(jobs.Row(1).has_value());

  // Clear list: an item without a row goes too.
  const int at = jobs.List().InsertItem(0, "stray");
  jobs.List().SetItemData(at, 77);
  jobs.OnNewJob(MakeJob(5, 3, "a", {"b"}));
  Drain();
  jobs.ClearList();
  EXPECT_EQ(Order(), (std::vector<int32_t>{5, 1}));
  EXPECT_EQ(jobs.RowCount(), 2u);
}

TEST_F(JobListTest, ChildrenOfCollapsedEdlBackupStayHiddenUntilExpanded) {
  jobs.OnNewJob(MakeJob(1, 3, "plain"));
  Drain();
  JobInfo group = MakeJob(10, 12, "edl");
  jobs.OnNewJob(group);
  Drain();
  for (int32_t id : {11, 12}) {
    JobInfo child = MakeJob(id, 1, "child" + std::to_string(id));
    child.parentId = 10;
    jobs.OnNewJob(child);
  }
  Drain();
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 10}));
  EXPECT_TRUE(jobs.List().IsHiddenOrCollapsed(11, false));

  // A hidden child that ends is marked finished without a list item.
  JobInfo child12 = MakeJob(12, 1, "child12");
  child12.parentId = 10;
  jobs.OnJobFinished(child12);
  jobs.OnJobEnded(12);
  Drain();
  EXPECT_TRUE(jobs.Row(12)->finished);

  // Expanding puts the children back below their group, filled, the
  // newest on top as everywhere in the list.
  jobs.List().OnNMDblclk(jobs.List().FindItem(10));
  Drain();
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 10, 12, 11}));
  EXPECT_EQ(Cell(11, 2), "child11");
  EXPECT_EQ(Cell(11, 0), "Backup");
  EXPECT_EQ(jobs.List().OnNMCustomdraw(11).background, 0xD7D7D7u);

  // A second group sorts above the first; plain jobs stay on top.
  jobs.OnNewJob(MakeJob(20, 12, "edl2"));
  jobs.OnNewJob(MakeJob(2, 3, "plain2"));
  Drain();
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 1, 20, 10, 12, 11}));

  // Clearing an ended collapsed group forgets its children; the ended
  // ones lose their rows with it, a running one keeps its row.
  for (int32_t id : {21, 22}) {
    JobInfo child = MakeJob(id, 1, "c");
    child.parentId = 20;
    jobs.OnNewJob(child);
  }
  Drain();
  JobInfo child21 = MakeJob(21, 1, "c");
  child21.parentId = 20;
  jobs.OnJobFinished(child21);
  jobs.OnJobEnded(21);
  jobs.OnJobFinished(MakeJob(20, 12, "edl2"));
  jobs.OnJobEnded(20);
  Drain();
  jobs.ClearList();
  EXPECT_FALSE(jobs.Row(20).has_value());
  EXPECT_FALSE(jobs.Row(21).has_value());
  EXPECT_TRUE(jobs.Row(22).has_value());
  EXPECT_FALSE(jobs.List().IsHiddenOrCollapsed(22, false));
}

TEST(JobListSort, PlainJobsThenGroupsFromHighestIdEachWithItsChildren) {
  std::vector<int32_t> ids = {11, 3, 20, 21, 10, 4, 22, 12};
  // Group records first (expanded at once), then their members.
  qvn::CListCtrlWithCustomDraw groups({"A"}, {});
  groups.AddItemInfo(10, -1, true);
  groups.AddItemInfo(20, -1, true);
  groups.ExpandGroup(10);
  groups.ExpandGroup(20);
  for (int32_t id : {3, 4}) groups.AddItemInfo(id, -1, false);
  for (int32_t child : {11, 12}) groups.AddItemInfo(child, 10, false);
  for (int32_t child : {21, 22}) groups.AddItemInfo(child, 20, false);
  for (int32_t id : ids) {
    const int at = groups.InsertItem(groups.GetItemCount(), "");
    groups.SetItemData(at, id);
  }
  groups.SortItems([&groups](int32_t a, int32_t b) { return qvn::CJobList::SortJobs(a, b, groups); });
  std::vector<int32_t> order;
  for (int i = 0; i < groups.GetItemCount(); ++i) order.push_back(groups.GetItemData(i));
  EXPECT_EQ(order, (std::vector<int32_t>{3, 4, 20, 21, 22, 10, 11, 12}));
  for (int32_t a : ids) {
    EXPECT_EQ(qvn::CJobList::SortJobs(a, a, groups), 0);
    for (int32_t b : ids) {
      if (a != b) {
        EXPECT_EQ(qvn::CJobList::SortJobs(a, b, groups), -qvn::CJobList::SortJobs(b, a, groups)) << a << " " << b;
      }
    }
  }
}

TEST_F(JobListTest, CommandsActOnSelectedRows) {
  qvn::testsupport::ScopedRoot root;
  std::filesystem::create_directories(root.Root() / "D" / "out");
  const auto xml = root.Dir().Path() / "job.xml";
  std::ofstream(xml) << "<job/>";

  testMode = true;
  qvn::CJobList testJobs{joblist_test::TestHost(&maxListJobs, &testMode),
                         [this](int32_t id, uint32_t mask) { queue.Post(id, mask); }};
  JobInfo running = MakeJob(1, 3, "a", {"ftp://u:pw@h/Seq/000123A.CLP"});
  JobInfo ended = MakeJob(2, 3, "a", {"D:\\out\\a.mxf"});
  ended.xmlJobFile = xml.string();
  ended.destinations[0].transcodes = true;
  ended.status = {7, "Clip not found", "long", "", ""};
  for (auto* job : {&running, &ended}) {
    testJobs.OnNewJob(*job);
    testJobs.OnJobStatus(*job, JobEvent::kStarting, 0);
  }
  testJobs.OnJobFinished(ended);
  testJobs.OnJobEnded(2);
  std::pair<int32_t, uint32_t> update;
  while (queue.Pop(update)) testJobs.OnJobUpdate(update.first, update.second);
  const int rowRunning = testJobs.List().FindItem(1);
  const int rowEnded = testJobs.List().FindItem(2);
  const int stray = testJobs.List().InsertItem(testJobs.List().GetItemCount(), "x");
  testJobs.List().SetItemData(stray, -1);
  testJobs.List().SetItemText(stray, qvn::kColStatus, "[00042] Gone");

  EXPECT_EQ(testJobs.AbortTargets({stray, rowRunning, rowEnded}), (std::vector<int32_t>{2, 1}));

  auto details = testJobs.StatusDetailsFor(rowEnded);
  EXPECT_EQ(details.kind, qvn::StatusDetailsAction::kShowStatus);
  EXPECT_EQ(details.status.code, 7);
  EXPECT_EQ(testJobs.StatusDetailsFor(rowRunning).message, "Job is still in progress !");
  details = testJobs.StatusDetailsFor(stray);
  EXPECT_EQ(details.kind, qvn::StatusDetailsAction::kShowCode);
  EXPECT_EQ(details.code, 42);
  testJobs.List().SetItemText(stray, qvn::kColStatus, "Scheduled");
  EXPECT_EQ(testJobs.StatusDetailsFor(stray).message, "Job is still in progress...");

  // Column 3 of the ended job is "[ D:\out\a.mxf ]": its first destination is opened.
  auto folder = testJobs.DestinationFolderFor(rowEnded);
  EXPECT_EQ(folder.kind, qvn::FolderToOpen::kLocalFolder);
  EXPECT_EQ(std::filesystem::path(folder.target), root.Root() / "D" / "out" / "");
  folder = testJobs.DestinationFolderFor(rowRunning);
  EXPECT_EQ(folder.kind, qvn::FolderToOpen::kUrl);
  EXPECT_EQ(folder.target, "ftp://h/Seq/");
  EXPECT_EQ(testJobs.XmlJobFileFor(rowEnded), xml.string());
  EXPECT_EQ(testJobs.XmlJobFileFor(rowRunning), "");
}

TEST(JobListOpeners, OnlyFtpAddressesAndExistingFoldersOpen) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  dir.WriteFile("a.mxf", "x");
  dir.WriteFile("job.XML", "x");
  dir.WriteFile("job.xml", "x");
  dir.MakeDir("sub.xml");
  using K = qvn::FolderToOpen;
  struct Case {
    std::string text;
    K::Kind kind;
    std::string target;
  } cases[] = {
      {"ftp://user:pw@10.0.0.1:21/Seq/000123A.CLP", K::kUrl, "ftp://10.0.0.1:21/Seq/"},
      {"ftp://u:p/w@host/Seq/x.CLP", K::kUrl, "ftp://host/Seq/"},
      {"ftp://a:b@h1:21|c:d@h2:21/Seq/x.CLP", K::kUrl, "ftp://h1:21/Seq/"},
      {"ftp://user:21\"::b@h0/Seq/x.CLP", K::kNothing, ""},
      {"D:\\missing\\a.mxf", K::kNothing, ""},
      {(dir.Path() / "a.mxf").string(), K::kLocalFolder, dir.Path().string() + "/"},
      {"out\\a.mxf", K::kRefused, ""},
      {"http://host/a", K::kRefused, ""},
      {"", K::kNothing, ""},
  };
  for (const auto& c : cases) {
    const auto folder = qvn::DestinationFolderOf(c.text);
    EXPECT_EQ(folder.kind, c.kind) << c.text;
    EXPECT_EQ(folder.target, c.target) << c.text;
  }
  EXPECT_EQ(qvn::XmlJobFileToOpen((dir.Path() / "job.xml").string()), (dir.Path() / "job.xml").string());
  EXPECT_EQ(qvn::XmlJobFileToOpen((dir.Path() / "job.XML").string()), "");
  EXPECT_EQ(qvn::XmlJobFileToOpen((dir.Path() / "sub.xml").string()), "");
  EXPECT_EQ(qvn::XmlJobFileToOpen((dir.Path() / "none.xml").string()), "");
  EXPECT_EQ(qvn::XmlJobFileToOpen((dir.Path() / "a.mxf").string()), "");
}

TEST(JobListMask, PasswordsOfEveryServerAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ftp://user:pw@host/Seq/a.CLP", "ftp://user:*****@host/Seq/a.CLP"},
      {"ftp://a:b@h1:21|c:d@h2:21/Seq/x", "ftp://a:*****@h1:21|c:*****@h2:21/Seq/x"},
      {"ftp://u:p/w@host/x", "ftp://u:*****@host/x"},
      {"ftp://host:21/Seq/a@b", "ftp://host:21/Seq/a@b"},
      {"ftp://u:p@h:21/Seq/a@b", "ftp://u:*****@h:21/Seq/a@b"},
      {"D:\\out\\a:b@c.mxf", "D:\\out\\a:b@c.mxf"},
  };
  for (const auto& c : cases) EXPECT_EQ(VrkTbx::MaskSecrets(c.in), c.out) << c.in;

  // A status line masks whatever its fields were given.
  qvn::StatusCsvLine csv;
  csv.errorMessage = "cannot open FTP://u:s3cr3t@h/x";
  csv.source = "ftp://u:p@ss@h1|v:p/w@h2/Seq/a.CLP";
  csv.destination = "ftp://w:d3st@h3/Seq/ / ftp://w:d3st2@h4/Seq/";
  const std::string line = csv.Format();
  for (const char* secret : {"s3cr3t", "p@ss", "p/w", "d3st"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_NE(line.find("ftp://u:*****@h1|v:*****@h2/Seq/a.CLP"), std::string::npos) << line;
}

}  // namespace
