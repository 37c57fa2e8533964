/*
 * Wraps a filter so that calls reach it only in the order Initialize, Configure, then service
 * calls, with Close ending the sequence. Each forwarding method takes the mutex, checks the state,
 * calls the filter and, where the call is a transition, advances the state last.
 */
#include "zok/core/media/filter_nanny.h"

#include "zok/core/media/check.h"

#include <utility>

namespace zok {

namespace {
constexpr const char* kExpectUninitialized = "Wrong state in MediaFilter. Expected Uninitialized";
constexpr const char* kExpectInitialized = "Wrong state in MediaFilter. Expected Initialized";
constexpr const char* kExpectReadyForService = "Wrong state in MediaFilter. Expected ReadyForService";
constexpr const char* kCloseTwice = "Wrong state in MediaFilter. Cannot call Close() twice";
}  // namespace

MediaFilterNanny::MediaFilterNanny(std::shared_ptr<IMediaFilter> filter) : m_filter(std::move(filter)) {
    // Tests the member, since the parameter has been moved from and is empty by now.
    CheckNotNull("media filter to guard is null", m_filter);
}

void MediaFilterNanny::RequireReadyForService() const {
    // Reads m_state without locking, so the caller must hold the mutex. In state Initialized the
    // text ends in "value1 (1) is not == value2 (2)".
    CheckEqual(m_state, kExpectReadyForService, ReadyForService);
}

void MediaFilterNanny::PushSample(std::shared_ptr<const ISampleContainer> samples) {
    // Held across both the check and the forwarded call, so no other thread can close the filter
    // in between. A filter that blocks here also blocks every other thread using this nanny.
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    m_filter->PushSample(std::move(samples));
}

std::shared_ptr<const ISampleContainer> MediaFilterNanny::PopSample() {
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    return m_filter->PopSample();
}

void MediaFilterNanny::Initialize() {
    std::lock_guard lock(m_mutex);
    CheckEqual(m_state, kExpectUninitialized, Uninitialized);
    m_filter->Initialize();
    m_state = Initialized;
}

void MediaFilterNanny::Configure(std::shared_ptr<const IInfoContainer> input,
                                 std::shared_ptr<const IInfoContainer> output) {
    std::lock_guard lock(m_mutex);
    // A second Configure throws, because the first success has already moved the state on to
    // ReadyForService.
    CheckEqual(m_state, kExpectInitialized, Initialized);
    m_filter->Configure(std::move(input), std::move(output));
    m_state = ReadyForService;
}

std::shared_ptr<const IInfoContainer> MediaFilterNanny::GetInputMedia() const {
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    return m_filter->GetInputMedia();
}

std::shared_ptr<const IInfoContainer> MediaFilterNanny::GetOutputMedia() const {
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    return m_filter->GetOutputMedia();
}

void MediaFilterNanny::Reset() {
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    // The state stays ReadyForService, so service calls remain allowed without a new Configure.
    m_filter->Reset();
}

bool MediaFilterNanny::IsSynchronous() const {
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    return m_filter->IsSynchronous();
}

void MediaFilterNanny::Flush() {
    std::lock_guard lock(m_mutex);
    RequireReadyForService();
    m_filter->Flush();
}

void MediaFilterNanny::Close() {
    std::lock_guard lock(m_mutex);
    // Any state but Closed will do, even Uninitialized. No method leaves Closed, so a closed nanny
    // cannot be reused.
    CheckNotEqual(m_state, kCloseTwice, Closed);
    m_filter->Close();
    m_state = Closed;
}

MediaFilterNanny::State MediaFilterNanny::GetState() const {
    std::lock_guard lock(m_mutex);
    // A snapshot: another thread may change the state as soon as the lock is released.
    return m_state;
}

std::shared_ptr<IMediaFilter> CreateMediaFilterNanny(std::shared_ptr<IMediaFilter> filter) {
    return std::make_shared<MediaFilterNanny>(std::move(filter));
}

}  // namespace zok
