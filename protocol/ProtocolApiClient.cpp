/*
 * Turns typed calls into request messages for the gateway and waits for the answer to each. The
 * data and configuration classes share one pattern: name the operation, fill the matching part of
 * the request, hand it to the exchange, then copy any results out of the answer. Both work through
 * a single exchange, which lets one call at a time use the connection. A failed or timed-out
 * transfer marks that exchange as broken, after which calls from either class throw; an error
 * reported by the gateway does not.
 */
#include "protocol/ProtocolApiClient.h"

#include "protocol/FineException.h"
#include "protocol/ServiceConnection.h"

#include "ProtocolApiMessages.pb.h"

namespace ProtocolApi {

namespace {

Request NewRequest(Operation nOperation) {
  Request request;
  request.set_operation(nOperation);
  return request;
}

}  // namespace

// The lock covers both sending and receiving, so two threads cannot take each other's answers.
// Returning normally means the gateway reported success; a failure leaves by exception, so callers
// copy results without a check of their own.
void Exchange::Call(const Request& request, Response& response) {
  std::lock_guard<std::recursive_mutex> lock(m_criticalSection);
  // Tested under the lock, so a thread that waited behind a failing call sees the flag that call
  // set.
  if (m_bBroken) {
    throw FineException("The connection to the gateway is closed after an earlier failure");
  }
  bool bTimedOut = false;
  try {
    // A send that timed out left no answer to wait for.
    bTimedOut = m_pConnection->Send(request);
    if (!bTimedOut) {
      bTimedOut = m_pConnection->Receive(response);
    }
  } catch (const FineException&) {
    // After a failed transfer it is unknown how much of a message went through, so the connection
    // is given up before the failure is passed on.
    SendCloseLocked();
    throw;
  }
  if (bTimedOut) {
    // The answer may still arrive later and would then be read as the answer to the next request,
    // so a timeout ends the connection too.
    SendCloseLocked();
    throw FineException(FineException::kTimeout);
  }
  // With kOwnText the exception is made from the gateway's message; with another code it gets the
  // number alone. The broken flag stays clear because the round trip itself worked.
  if (!response.is_success()) {
    if (response.error_code() == FineException::kOwnText) {
      throw FineException(response.exception());
    }
    throw FineException(response.error_code());
  }
}

// Runs with the lock already held by Call. The flag goes up before the goodbye, and a
// FineException from sending is swallowed so that the caller gets the first failure, not this one.
void Exchange::SendCloseLocked() {
  m_bBroken = true;
  try {
    m_pConnection->Send(NewRequest(CLOSE_CONNECTION));
  } catch (const FineException&) {
    // The gateway may be gone already; the socket is given up either way.
  }
}

void Exchange::Close() {
  // Not under the critical section: a call blocked on a silent gateway must
  // not keep the owner from closing.
  if (m_bBroken.exchange(true)) {
    return;
  }
  try {
    m_pConnection->Send(NewRequest(CLOSE_CONNECTION));
  } catch (const FineException&) {
  }
}

// The result is written after Call has returned, so an exception from it leaves the caller's
// clipInfo as it was. CopyFrom replaces the whole message, with nothing merged from an earlier
// answer.
void ClientDataRequest::GetClipInfo(const Protocol::CommonRequest& common, Protocol::ClipInfo& clipInfo) {
  Request request = NewRequest(OPERATION_DataRequest_GetClipInfo);
  request.mutable_datarequest_getclipinfo()->mutable_commonrequest()->CopyFrom(common);
  Response response;
  m_pExchange->Call(request, response);
  clipInfo.CopyFrom(response.datarequest_getclipinfo().clipinfo());
}

// tc has 32 bits here, against the 64-bit tcDate of TC2Field; the conversion itself is done by the
// gateway.
void ClientDataRequest::TCDay2Field(const Protocol::CommonRequest& common, const int32_t& cam, const uint32_t& tc,
                                    const Protocol::DateTimeCodeSource& tcType, uint32_t& field) {
  Request request = NewRequest(OPERATION_DataRequest_TCDay2Field);
  auto* sub = request.mutable_datarequest_tcday2field();
  sub->mutable_commonrequest()->CopyFrom(common);
  sub->set_cam(cam);
  sub->set_tc(tc);
  sub->set_tctype(tcType);
  Response response;
  m_pExchange->Call(request, response);
  field = response.datarequest_tcday2field().field();
}

// One round trip brings all three results for the requested field, and if Call throws, none of
// them is touched. A part absent from the answer comes out as an empty message.
void ClientDataRequest::GetAudioVideoField(const Protocol::CommonRequest& common, const Protocol::VideoRequest& video,
                                           const Protocol::AudioRequest& audio, const uint32_t& requestedField,
                                           Protocol::AudioField& audioField, Protocol::VideoField& videoField,
                                           Protocol::VancField& vancField) {
  Request request = NewRequest(OPERATION_DataRequest_GetAudioVideoField);
  auto* sub = request.mutable_datarequest_getaudiovideofield();
  sub->mutable_commonrequest()->CopyFrom(common);
  sub->mutable_videorequest()->CopyFrom(video);
  sub->mutable_audiorequest()->CopyFrom(audio);
  sub->set_requestedfield(requestedField);
  Response response;
  m_pExchange->Call(request, response);
  const auto& result = response.datarequest_getaudiovideofield();
  audioField.CopyFrom(result.audiofield());
  videoField.CopyFrom(result.videofield());
  vancField.CopyFrom(result.vancfield());
}

void ClientDataRequest::TC2Field(const Protocol::CommonRequest& common, const int32_t& cam, const uint64_t& tcDate,
                                 const Protocol::DateTimeCodeSource& tcType, uint32_t& field) {
  Request request = NewRequest(OPERATION_DataRequest_TC2Field);
  auto* sub = request.mutable_datarequest_tc2field();
  sub->mutable_commonrequest()->CopyFrom(common);
  sub->set_cam(cam);
  sub->set_tcdate(tcDate);
  sub->set_tctype(tcType);
  Response response;
  m_pExchange->Call(request, response);
  field = response.datarequest_tc2field().field();
}

void ClientDataRequest::Field2TC(const Protocol::CommonRequest& common, const int32_t& cam, const uint32_t& field,
                                 const Protocol::DateTimeCodeSource& tcType, uint64_t& tc) {
  Request request = NewRequest(OPERATION_DataRequest_Field2TC);
  auto* sub = request.mutable_datarequest_field2tc();
  sub->mutable_commonrequest()->CopyFrom(common);
  sub->set_cam(cam);
  sub->set_field(field);
  sub->set_tctype(tcType);
  Response response;
  m_pExchange->Call(request, response);
  tc = response.datarequest_field2tc().tc();
}

void ClientDataRequest::GetAudioField(const Protocol::CommonRequest& common, const Protocol::AudioRequest& audio,
                                      const uint32_t& requestedField, Protocol::AudioField& field) {
  Request request = NewRequest(OPERATION_DataRequest_GetAudioField);
  auto* sub = request.mutable_datarequest_getaudiofield();
  sub->mutable_commonrequest()->CopyFrom(common);
  sub->mutable_audiorequest()->CopyFrom(audio);
  sub->set_requestedfield(requestedField);
  Response response;
  m_pExchange->Call(request, response);
  field.CopyFrom(response.datarequest_getaudiofield().field());
}

void ClientDataRequest::GetOvxGatewayVersion(std::string& version) {
  Request request = NewRequest(OPERATION_DataRequest_GetOvxGatewayVersion);
  // No arguments are set, but the mutable accessor still marks this part as present in the
  // request.
  request.mutable_datarequest_getovxgatewayversion();
  Response response;
  m_pExchange->Call(request, response);
  version = response.datarequest_getovxgatewayversion().version();
}

void ClientDataRequest::GetVideoField(const Protocol::CommonRequest& common, const Protocol::VideoRequest& video,
                                      const uint32_t& requestedField, Protocol::VideoField& field,
                                      Protocol::VancField& vanc) {
  Request request = NewRequest(OPERATION_DataRequest_GetVideoField);
  auto* sub = request.mutable_datarequest_getvideofield();
  sub->mutable_commonrequest()->CopyFrom(common);
  sub->mutable_videorequest()->CopyFrom(video);
  sub->set_requestedfield(requestedField);
  Response response;
  m_pExchange->Call(request, response);
  field.CopyFrom(response.datarequest_getvideofield().field());
  vanc.CopyFrom(response.datarequest_getvideofield().vanc());
}

// The growing flag and both limits come from one answer, so they belong together.
void ClientDataRequest::UpdateLimits(const Protocol::CommonRequest& common, bool& stillGrowing, uint32_t& fieldIn,
                                     uint32_t& fieldOut) {
  Request request = NewRequest(OPERATION_DataRequest_UpdateLimits);
  request.mutable_datarequest_updatelimits()->mutable_commonrequest()->CopyFrom(common);
  Response response;
  m_pExchange->Call(request, response);
  const auto& result = response.datarequest_updatelimits();
  stillGrowing = result.stillgrowing();
  fieldIn = result.fieldin();
  fieldOut = result.fieldout();
}

// Sends the client's version and hands back the gateway's without comparing them; judging whether
// they fit is left to the caller.
void ClientDataRequest::Hello(const std::string& name, const int32_t& clientMajor, const int32_t& clientMinor,
                              int32_t& major, int32_t& minor) {
  Request request = NewRequest(OPERATION_DataRequest_Hello);
  auto* sub = request.mutable_datarequest_hello();
  sub->set_name(name);
  sub->set_clientmajor(clientMajor);
  sub->set_clientminor(clientMinor);
  Response response;
  m_pExchange->Call(request, response);
  major = response.datarequest_hello().major();
  minor = response.datarequest_hello().minor();
}

// The answer carries nothing to copy, but Call still waits for it and throws if the gateway
// reports an error.
void ClientConfiguration::SetSimultaneousSameStreaming(const int32_t& nb) {
  Request request = NewRequest(OPERATION_Configuration_SetSimultaneousSameStreaming);
  request.mutable_configuration_setsimultaneoussamestreaming()->set_nb(nb);
  Response response;
  m_pExchange->Call(request, response);
}

void ClientConfiguration::GetOvxGatewayVersion(std::string& version) {
  Request request = NewRequest(OPERATION_Configuration_GetOvxGatewayVersion);
  request.mutable_configuration_getovxgatewayversion();
  Response response;
  m_pExchange->Call(request, response);
  version = response.configuration_getovxgatewayversion().version();
}

void ClientConfiguration::Hello(const std::string& name, const int32_t& clientMajor, const int32_t& clientMinor,
                                int32_t& major, int32_t& minor) {
  Request request = NewRequest(OPERATION_Configuration_Hello);
  auto* sub = request.mutable_configuration_hello();
  sub->set_name(name);
  sub->set_clientmajor(clientMajor);
  sub->set_clientminor(clientMinor);
  Response response;
  m_pExchange->Call(request, response);
  major = response.configuration_hello().major();
  minor = response.configuration_hello().minor();
}

void ClientConfiguration::SetMaxConnections(const uint32_t& nb) {
  Request request = NewRequest(OPERATION_Configuration_SetMaxConnections);
  request.mutable_configuration_setmaxconnections()->set_nb(nb);
  Response response;
  m_pExchange->Call(request, response);
}

// Waits for an answer like the other calls and, when that succeeds, leaves the exchange open, so
// the destructor of Client still sends CLOSE_CONNECTION afterwards.
void ClientConfiguration::Quit() {
  Request request = NewRequest(OPERATION_Configuration_Quit);
  request.mutable_configuration_quit();
  Response response;
  m_pExchange->Call(request, response);
}

void ClientConfiguration::SetDownloadMode(const Protocol::DownloadMode& mode) {
  Request request = NewRequest(OPERATION_Configuration_SetDownloadMode);
  request.mutable_configuration_setdownloadmode()->set_mode(mode);
  Response response;
  m_pExchange->Call(request, response);
}

// The string is sent as given; no file is opened on this side.
void ClientConfiguration::LoadLogConfig(const std::string& file) {
  Request request = NewRequest(OPERATION_Configuration_LoadLogConfig);
  request.mutable_configuration_loadlogconfig()->set_file(file);
  Response response;
  m_pExchange->Call(request, response);
}

// Both halves get the address of the same exchange, so a failed transfer in one finishes the other
// as well.
Client::Client(Services::IServiceConnection* pConnection)
    : m_exchange(pConnection), m_dataRequest(&m_exchange), m_configuration(&m_exchange) {}

// Close swallows a FineException from the goodbye, so a failure to send it does not escape the
// destructor.
Client::~Client() { m_exchange.Close(); }

}  // namespace ProtocolApi
