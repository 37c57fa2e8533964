/*
 * Holds the process-wide codec lock for the guard object's lifetime.
 */
#include "formathandlers/decoders/VideoDecoder.h"

McSdkDecodeLock::McSdkDecodeLock() : m_mutex(qvn::platform::codec::ProcessCodecLock()) { m_mutex.lock(); }

McSdkDecodeLock::~McSdkDecodeLock() { m_mutex.unlock(); }
