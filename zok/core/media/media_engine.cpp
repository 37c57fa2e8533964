/*
 * Runs the pull, merge and push loop on the calling thread. The stop flag and the stored failure
 * outlive a call of Run and decide what the next one does; ClearStop resets both.
 */
#include "zok/core/media/media_engine.h"

#include <algorithm>
#include <utility>

namespace zok {

namespace {
// Compares addresses, so an entry added twice goes completely, and an empty pointer removes the
// empty entries.
template <class T>
void RemoveAll(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == item.get(); }),
               list.end());
}
}  // namespace

void SimpleMediaEngine::AddSource(std::shared_ptr<IMediaSource> source) { m_sources.push_back(std::move(source)); }

void SimpleMediaEngine::AddSink(std::shared_ptr<IMediaSink> sink) { m_sinks.push_back(std::move(sink)); }

void SimpleMediaEngine::RemoveSource(std::shared_ptr<IMediaSource> source) { RemoveAll(m_sources, source); }

void SimpleMediaEngine::RemoveSink(std::shared_ptr<IMediaSink> sink) { RemoveAll(m_sinks, sink); }

void SimpleMediaEngine::Stop() { m_stopped = true; }

void SimpleMediaEngine::Run() {
    // A failure must never look like a normal end, also to a later Run.
    if (m_failure) std::rethrow_exception(m_failure);
    try {
        // The flag stays set after the loop ends, so another Run returns at once until ClearStop
        // or Clear is called.
        while (!m_stopped) {
            std::shared_ptr<const ISampleContainer> merged;
            for (const auto& source : m_sources) {
                merged = CreateSampleContainerFrom2Containers(merged, source->GetNextSample());
            }
            // Tested after all sources were asked, so one that has run dry does not end the run
            // while another delivers. With no sources merged stays null and the run ends here.
            if (!merged || merged->IsEmpty()) {
                m_stopped = true;
                return;
            }
            for (const auto& sink : m_sinks) {
                // The accepted media are asked for again in each pass, so a sink may change them
                // between passes.
                sink->PushSample(GetMatchingSamples(merged, sink->GetAcceptedMedia()));
            }
        }
    } catch (...) {
        m_stopped = true;
        m_failure = std::current_exception();
        throw;
    }
}

void SimpleMediaEngine::Clear() {
    m_sinks.clear();
    m_sources.clear();
    ClearStop();
}

void SimpleMediaEngine::ClearStop() {
    m_failure = nullptr;
    m_stopped = false;
}

bool SimpleMediaEngine::IsStopped() const { return m_stopped; }

void SimpleMediaEngine::Idle() {}

std::shared_ptr<IMediaEngine> CreateSimpleMediaEngine() { return std::make_shared<SimpleMediaEngine>(); }

}  // namespace zok
