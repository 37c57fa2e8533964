/*
 * Logged attaches a new Capture when built and detaches it when destroyed; in between, append
 * stores messages that Saw and Count look up by their whole text.
 */
#pragma once

// Collects the messages of the "zok.readers" logger while alive.

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace readerstest {

class Capture : public log4cxx::AppenderSkeleton {
public:
    std::vector<std::string> messages;
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
        messages.push_back(event->getRenderedMessage());
    }
    void close() override {}
    // The rendered message is stored as it is, so no layout is needed.
    bool requiresLayout() const override { return false; }
    bool Saw(const std::string& text) const { return std::find(messages.begin(), messages.end(), text) != messages.end(); }
    std::size_t Count(const std::string& text) const {
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
    }
};

struct Logged {
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("zok.readers");
    Logged() {
        // At a stricter level the logger would drop info messages before they reach the appender.
        logger->setLevel(log4cxx::Level::getInfo());
        logger->addAppender(capture);
    }
    ~Logged() { logger->removeAppender(capture); }
};

}  // namespace readerstest
