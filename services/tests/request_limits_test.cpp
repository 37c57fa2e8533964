#include <gtest/gtest.h>

#include "services/IncomingRequest.h"
#include "services/RequestLimits.h"

namespace {

using jobsv2::RequestLimits;

TEST(RequestLimits, DepthCountsElementsOnlyAcrossChunks) {
  struct Case {
    std::string xml;
    unsigned maxDepth;
    bool ok;
  } cases[] = {
      {"<a><b/><c/><d/></a>", 2, true},  // empty elements do not stay open
      {"<a><b><c></c></b></a>", 2, false},
      {"<?xml version='1.0'?><!-- <x><y><z> --><a>t</a>", 1, true},
      {"<a><![CDATA[<b><c><d>]]></a>", 1, true},
      {"<a x='>' y=\"/>\"><b/></a>", 2, true},
      {"<a x='>' y=\"/>\"><b><c/></b></a>", 2, false},
      {"<!DOCTYPE a><a><!-- - -- ---><b/></a>", 2, true},
  };
  for (const auto& c : cases) {
    RequestLimits whole(0, c.maxDepth);
    EXPECT_EQ(whole.Feed(c.xml.data(), c.xml.size()), c.ok) << c.xml;
    RequestLimits bytes(0, c.maxDepth);  // one byte a time gives the same answer
    bool ok = true;
    for (char ch : c.xml) ok = ok && bytes.Feed(&ch, 1);
    EXPECT_EQ(ok, c.ok) << c.xml;
    if (!c.ok) {
      EXPECT_EQ(bytes.Error(), "XML nesting exceeds the limit of " + std::to_string(c.maxDepth) + " levels");
    }
  }
}

// Bytes of markup characters at random: whole or one at a time, the same
// verdict, depth and place.
TEST(RequestLimits, PiecesDoNotChangeTheVerdict) {
  const std::string alphabet = "<<>>//?!-[]CDAT'\" ab\n";
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string xml;
    const int n = 1 + static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 60;
    for (int k = 0; k < n; ++k) xml += alphabet[((seed = seed * 1103515245u + 12345u) >> 16) % alphabet.size()];
    RequestLimits whole(0, 6);
    RequestLimits bytes(0, 6);
    const bool a = whole.Feed(xml.data(), xml.size());
    bool b = true;
    for (char ch : xml) b = b && bytes.Feed(&ch, 1);
    ASSERT_EQ(a, b) << xml;
    ASSERT_EQ(whole.Error(), bytes.Error()) << xml;
    if (a) {
      ASSERT_EQ(whole.Depth(), bytes.Depth()) << xml;
      ASSERT_EQ(whole.InsideDocument(), bytes.InsideDocument()) << xml;
    }
  }
}

TEST(RequestLimits, SizeCapAndReset) {
  RequestLimits limits(10, 100);
  EXPECT_TRUE(limits.Feed("<a>12", 5));
  EXPECT_TRUE(limits.Feed("</a>6", 5));
  EXPECT_FALSE(limits.Feed("x", 1));
  EXPECT_EQ(limits.Error(), "Request exceeds the limit of 10 bytes");
  EXPECT_FALSE(limits.Feed("", 0));  // stays stopped
  limits.Reset();
  EXPECT_FALSE(limits.Exceeded());
  EXPECT_TRUE(limits.Feed("<a/>", 4));
  EXPECT_EQ(limits.Depth(), 0u);
  // A reset inside elements forgets them: the next request's end tags close its own.
  RequestLimits reused(0, 100);
  EXPECT_TRUE(reused.Feed("<outer><inner", 13));
  reused.Reset();
  EXPECT_TRUE(reused.Feed("<b></b>", 7));
  EXPECT_EQ(reused.Depth(), 0u);
  EXPECT_FALSE(reused.InsideDocument());
  EXPECT_FALSE(reused.Feed("</outer>", 8));
  EXPECT_EQ(reused.Error(), "The request is not well-formed XML: the end tag </outer> closes no element");
}

}  // namespace

namespace {

TEST(RequestLimits, EndTagsCloseTheElementTheyName) {
  const struct {
    std::string xml;
    std::string error;  // empty: accepted
    bool inside;
  } cases[] = {
      {"<e:A x='1'><b/><c></c ></e:A>", "", false},
      {"<e:A>\n<b>t</b>\n</e:A>\n", "", false},
      {"<e:A><b></e:A>", "The request is not well-formed XML: the end tag </e:A> does not close <b>", false},
      {"<a></b>", "The request is not well-formed XML: the end tag </b> does not close <a>", false},
      {"<a/></a>", "The request is not well-formed XML: the end tag </a> closes no element", false},
      {"<a><b", "", true},
      {"<a x='</a>'>", "", true},
      {"<a><!-- </b> --><![CDATA[</c>]]></a>", "", false},
      {"<qs:maxTranscodingDestinations a=\"'\">4</qs:maxTranscodingDestinations><x>", "", true},
      {"<qs:maxTranscodingDestinations>4</qs:maxTranscodingDestination>",
       "The request is not well-formed XML: the end tag </qs:maxTranscodingDestination> does not close "
       "<qs:maxTranscodingDestinations>",
       false},
      {"<?pi a='<b>'?><a/>", "", false},
  };
  for (const auto& c : cases) {
    RequestLimits bytes(0, 10);
    bool ok = true;
    for (char ch : c.xml) ok = ok && bytes.Feed(&ch, 1);
    EXPECT_EQ(ok, c.error.empty()) << c.xml;
    EXPECT_EQ(bytes.Error(), c.error) << c.xml;
    if (ok) {
      EXPECT_EQ(bytes.InsideDocument(), c.inside) << c.xml;
    }
    // Whole, and cut in two at every place: the same verdict.
    for (size_t cut = 0; cut <= c.xml.size(); ++cut) {
      RequestLimits pieces(0, 10);
      const bool first = pieces.Feed(c.xml.data(), cut);
      const bool both = first && pieces.Feed(c.xml.data() + cut, c.xml.size() - cut);
      EXPECT_EQ(both, c.error.empty()) << c.xml << " cut at " << cut;
      EXPECT_EQ(pieces.Error(), c.error) << c.xml << " cut at " << cut;
      if (both) {
        EXPECT_EQ(pieces.InsideDocument(), c.inside) << c.xml << " cut at " << cut;
      }
    }
  }
}

TEST(IncomingRequest, FramingAndBodyBytesWhereverTheReadsSplit) {
  const std::string body = "<a><b>12</b></a>";
  const struct {
    std::string head;
    std::string raw;  // bytes after the head
    jobsv2::IncomingRequest::Framing framing;
    uint64_t bodyBytes;
    bool complete;
  } cases[] = {
      {"POST /x HTTP/1.1\r\nContent-Length: 16\r\n\r\n", body, jobsv2::IncomingRequest::Framing::Length, 16, true},
      {"POST /x HTTP/1.1\nCONTENT-length:  20 \n\n", body, jobsv2::IncomingRequest::Framing::Length, 16, false},
      // Bytes past the length belong to no request.
      {"\r\nPOST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n", body, jobsv2::IncomingRequest::Framing::Length, 10,
       true},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       "5;ext=1\r\n<a><b\r\nb\r\n>12</b></a>\r\n0\r\nX-Trailer: 1\r\n\r\nPOST", jobsv2::IncomingRequest::Framing::Chunked,
       16, true},
      {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "10\r\n" + body + "\r\n",
       jobsv2::IncomingRequest::Framing::Chunked, 16, false},
      {"POST /x HTTP/1.0\r\n\r\n", body, jobsv2::IncomingRequest::Framing::UntilClose, 16, false},
      // A line too long to keep is passed over (the engine refuses it itself).
      {"POST /x HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\nContent-Length: 16\r\n\r\n", body,
       jobsv2::IncomingRequest::Framing::Length, 16, true},
      {"POST /x HTTP/1.0\r\nContent-Length: 5" + std::string(9000, ' ') + "\r\n\r\n", body,
       jobsv2::IncomingRequest::Framing::UntilClose, 16, false},
  };
  for (const auto& c : cases) {
    const std::string all = c.head + c.raw;
    for (size_t split = 0; split <= all.size(); ++split) {
      jobsv2::IncomingRequest r(0, 10);
      EXPECT_TRUE(r.Take(all.data(), split)) << all << " at " << split;
      EXPECT_TRUE(r.Take(all.data() + split, all.size() - split)) << all << " at " << split << ": " << r.Reason();
      EXPECT_TRUE(r.HeadComplete());
      EXPECT_EQ(r.BodyFraming(), c.framing) << all;
      EXPECT_EQ(r.BodyBytes(), c.bodyBytes) << all << " at " << split;
      EXPECT_EQ(r.BodyComplete(), c.complete) << all;
      EXPECT_EQ(r.Limits().InsideDocument(), c.bodyBytes != body.size()) << all;  // the body went through once
    }
  }
}

TEST(IncomingRequest, RefusesBodiesItCannotFrame) {
  const struct {
    std::string raw;
    std::string reason;
  } cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "chunked body is malformed"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "chunked body is malformed"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a>\r\n", "chunked body is malformed"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", "chunked body is malformed"},
      {"POST / HTTP/1.1\r\nContent-Length: 8\r\n\r\n<a></b>", "does not close <a>"},
      // Refused at the line, before the head's end has come.
      {"POST / HTTP/1.1\r\nContent-Length: -68\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\xdd\r\n<a/>", "not a header field"},
      // The engine takes any one character for the name's '-'.
      {"POST / HTTP/1.1\r\nContent\xfaLength: -34\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nHost: a\r\n\t\r\nContent-Length: 4\r\n\r\n<a/>", "continued line"},
      // Heads the engine cuts or reads otherwise than a plain reading would:
      // it drops a CR with the byte after it (here reading Content-Length:-34
      // or Content-Length: 99) and joins a line starting with a blank or tab
      // to the one before.
      {"C 486\n\rxContent-Length:-34\n", "CR that does not end a line"},
      {"POST / HTTP/1.1\r\nContent-Len\rggth: 99\r\n\r\n", "CR that does not end a line"},
      {"POST / HTTP/1.1\r\nX: a\r\r\nContent-Length: 4\r\n\r\n", "CR that does not end a line"},
      {"POST / HTTP/1.1\r\nX-A: 1\r\n Content-Length: 99\r\nContent-Length: 4\r\n\r\n", "continued line"},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\t9\r\n\r\n", "continued line"},
      {"POST / HTTP/1.1\r\nContent-Length: \"4\"\r\n\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nContent-Length: +4\r\n\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n", "Content-Length is not one valid length"},
      {"POST / HTTP/1.1\r\nContent-Length : 4\r\n\r\n", "field name with a blank"},
      // The engine ends a name at a quote: these are its Content-Length and
      // Transfer-Encoding, which a plain reading would pass over.
      {"POST / HTTP/1.1\r\nContent-Length\": 99\r\n\r\n<a/>", "field name with a quote"},
      {"POST / HTTP/1.1\r\nContent-Length\"x: 4\r\nContent-Length: 4\r\n\r\n<a/>", "field name with a quote"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding\": chunked\r\nContent-Length: 4\r\n\r\n<a/>", "field name with a quote"},
      {"POST / HTTP/1.1\r\nContent-Length:\x0b" "4\r\n\r\n", "control character"},
      {std::string("POST / HTTP/1.1\r\nContent-Length: 4\0 9\r\n\r\n", 41), "control character"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "Transfer-Encoding is not one chunked"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 4\r\n\r\n", "Transfer-Encoding is not one chunked"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       "Transfer-Encoding is not one chunked"},
      // The engine reads the number after the first blank as a status (cut to
      // 16 bits); after a 100 it reads a second head where this watch sees
      // the body.
      {"POST 100 HTTP/1.1\r\n\r\nPOST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       "interim status line"},
      {"X 100\r\nHost: a\r\n\r\n", "interim status line"},
      // Blanks before the request line are skipped by the engine.
      {"  X 100\r\n\r\nPOST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "interim status line"},
      {"POST \t+65636\tHTTP/1.1\r\n\r\n", "interim status line"},
      {"POST -65436 HTTP/1.1\r\n\r\n", "interim status line"},
  };
  for (const auto& c : cases) {
    jobsv2::IncomingRequest r(0, 10);
    EXPECT_FALSE(r.Take(c.raw.data(), c.raw.size())) << c.raw;
    EXPECT_NE(r.Reason().find(c.reason), std::string::npos) << c.raw << "\n" << r.Reason();
    EXPECT_FALSE(r.Take("x", 1));  // stays refused
  }
}

// A declared length above the request limit is refused at its line, before
// the head ends (the engine may size a buffer by it), whatever the request
// line; so is a head too long to be one a client means.
TEST(IncomingRequest, RefusesALengthAboveTheLimitAndAnEndlessHead) {
  const struct {
    std::string raw;
    std::string reason;  // empty: taken
  } cases[] = {
      {"C 486\nContent-Length: 200333333333333333\n", "Content-Length 200333333333333333 exceeds the limit of 1000 bytes"},
      {"C 486\nContent-Length: 4294967296\n", "Content-Length 4294967296 exceeds the limit of 1000 bytes"},
      {"POST / HTTP/1.1\r\nContent-Length: 1001\r\n", "Content-Length 1001 exceeds the limit of 1000 bytes"},
      {"POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", ""},
      {"POST / HTTP/1.1\r\n" + [] {
         std::string lines;
         for (int i = 0; i < 9000; ++i) lines += "X-A: 1\r\n";
         return lines;
       }(),
       "The request's head is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    jobsv2::IncomingRequest r(1000, 10);
    EXPECT_EQ(r.Take(c.raw.data(), c.raw.size()), c.reason.empty()) << c.raw.substr(0, 60);
    if (c.reason.empty()) {
      EXPECT_EQ(r.Reason(), "") << c.raw;
    } else {
      EXPECT_NE(r.Reason().find(c.reason), std::string::npos) << c.raw.substr(0, 60) << "\n" << r.Reason();
    }
    if (!c.reason.empty()) {
      EXPECT_FALSE(r.HeadComplete());
    }
  }
}

// The head alone: bytes after its end are neither body bytes nor looked at.
TEST(IncomingRequest, TakeHeadStopsAtTheHeadsEnd) {
  const std::string raw = "POST / HTTP/1.1\r\nContent-Length: 20\r\n\r\n<a></b>";
  jobsv2::IncomingRequest r(1000, 10);
  for (char c : raw) EXPECT_TRUE(r.TakeHead(&c, 1));
  EXPECT_TRUE(r.HeadComplete());
  EXPECT_EQ(r.DeclaredLength(), 20u);
  EXPECT_EQ(r.BodyBytes(), 0u);
  EXPECT_FALSE(r.Refused());
}

TEST(IncomingRequest, OnlyAFinalResponseAnswers) {
  jobsv2::IncomingRequest r(0, 10);
  const std::string provisional = "HTTP/1.1 100 Continue\r\n\r\n";
  r.NoteSent(provisional.data(), provisional.size());
  EXPECT_FALSE(r.Answered());
  r.NoteSent("HTTP/1.1 500 Inter", 18);
  EXPECT_FALSE(r.Answered());  // the status line is not whole yet
  r.NoteSent("nal Server Error\r\n", 18);
  EXPECT_TRUE(r.Answered());
}

}  // namespace
