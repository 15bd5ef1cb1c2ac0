#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "remote/Api.hpp"
#include "remote/FeedFetcher.hpp"
#include "remote/FeedUrl.hpp"
#include "remote/ServiceStub.hpp"

namespace veltrano {
namespace {

TEST(FeedUrl, TakesWhatCalendarSitesOfferAndNothingElse) {
  struct Case {
    const char* url;
    const char* text;  // nullptr: refused
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://example.org/cal/h.ics?lang=hu&x=1#top",
            "https://example.org:443/cal/h.ics?lang=hu&x=1"},
           {"webcal://Example.org/h.ics", "https://Example.org:443/h.ics"},
           {"HTTP://10.0.0.2:8080", "http://10.0.0.2:8080/"},
           {"http://[::1]:81?feed=1", "http://[::1]:81/?feed=1"},
           {"ftp://example.org/h.ics", nullptr},
           {"file:///etc/passwd", nullptr},
           {"https://user:secret@example.org/h.ics", nullptr},
           {"https://example.org/my calendar.ics", nullptr},
           {"example.org/h.ics", nullptr},
           {"https:///h.ics", nullptr},
       }) {
    if (c.text)
      EXPECT_EQ(parseFeedUrl(c.url).text(), c.text) << c.url;
    else
      EXPECT_THROW(parseFeedUrl(c.url), std::invalid_argument) << c.url;
  }
  EXPECT_THROW(parseFeedUrl("https://example.org/" + std::string(MAX_FEED_URL_LENGTH, 'a')),
               std::invalid_argument);

  const FeedUrl from = parseFeedUrl("https://example.org/old/h.ics");
  EXPECT_EQ(resolveRedirect(from, "/new/h.ics?v=2").text(),
            "https://example.org:443/new/h.ics?v=2");
  EXPECT_EQ(resolveRedirect(from, "http://mirror.example/h.ics").text(),
            "http://mirror.example:80/h.ics");
  EXPECT_THROW(resolveRedirect(from, "ftp://mirror.example/h.ics"), std::invalid_argument);
  EXPECT_THROW(resolveRedirect(from, "//mirror.example/h.ics"), std::invalid_argument);
}

TEST(FeedFetcher, FollowsFewRedirectsAndStopsAtTheSizeLimit) {
  test::ServiceStub stub;
  const std::string base = stub.url() + std::string(Api::PATH) + "?c=";
  const std::string calendar = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  stub.setReply("ics", {200, "text/calendar", calendar, {}});
  stub.setReply("moved", {302, "text/plain", "", {{"Location", "/api/player/v1?c=ics"}}});
  stub.setReply("loop", {301, "text/plain", "", {{"Location", base + "loop"}}});
  stub.setReply("big", {200, "text/calendar", std::string(4096, 'x'), {}});
  stub.setReply("gone", {404, "text/plain", "Not found", {}});

  FeedLimits limits;
  limits.maxBytes = 2048;
  const FeedFetcher fetcher(limits);
  EXPECT_EQ(fetcher.fetch(base + "moved").getValue(), calendar);
  EXPECT_EQ(fetcher.fetch(base + "loop").getError(),
            "The calendar's server redirected too many times");
  EXPECT_EQ(stub.count("loop"), limits.maxRedirects + 1);
  EXPECT_EQ(fetcher.fetch(base + "big").getError(), "The calendar is too large (more than 2 KiB)");
  EXPECT_EQ(fetcher.fetch(base + "gone").getError(), "The calendar's server answered HTTP 404");
  EXPECT_EQ(fetcher.fetch(test::ServiceStub::closedUrl() + "/h.ics").getError(),
            "The calendar's server could not be reached");
  EXPECT_EQ(fetcher.fetch("ftp://example.org/h.ics").getError(),
            "Invalid calendar URL: ftp://example.org/h.ics");
}

}  // namespace
}  // namespace veltrano
