#include "services/JobServer.h"

#include <new>

#include "jobH.h"

std::atomic<COvxGbSOAPMessagesHandler*> g_soapMessagesHandler{nullptr};

namespace vrk {

namespace {

// A body element after the request that no type or element of the unit
// names fails the request; unknown elements inside the request are skipped.
// With the hook set the engine leaves a header entry that must be understood
// to it.
int RefuseUnknownBodyElement(struct soap* soap, const char*) {
  constexpr short kBodyChildLevel = 2;  // the envelope and the body are open
  if (soap->mustUnderstand && !soap->other) return SOAP_MUSTUNDERSTAND;
  return soap->part == SOAP_IN_BODY && soap->level == kBodyChildLevel ? SOAP_TAG_MISMATCH : SOAP_OK;
}

}  // namespace

job::BasicHttpBinding_USCOREIMorvicServiceService* NewJobService() {
  // Tree mode: ids and hrefs of a request are plain attributes, so no object
  // of a request is shared or forward-referenced.
  auto* service = new (std::nothrow) job::BasicHttpBinding_USCOREIMorvicServiceService(
      SOAP_C_UTFSTRING | SOAP_XML_TREE, SOAP_C_UTFSTRING | SOAP_XML_TREE);
  if (service) service->fignore = &RefuseUnknownBodyElement;  // copies keep it
  return service;
}

JobServer::JobServer(int port, std::ostream& log, const jobsv2::ServiceHostOptions& options)
    : WServer(kJobServerPath, port, log, options, NewJobService()) {}

JobServer::~JobServer() { Shutdown(); }

void JobServer::SetCurrentHandler(COvxGbSOAPMessagesHandler* handler) { g_soapMessagesHandler.store(handler); }

}  // namespace vrk

// The generated operations hand each request to the registered handler.
namespace job {

int BasicHttpBinding_USCOREIMorvicServiceService::Transfer(_qvnservices__Transfer* request,
    _qvnservices__TransferResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->Transfer(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::Grab(_qvnservices__Grab* request,
    _qvnservices__GrabResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->Grab(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::Update(_qvnservices__Update* request,
    _qvnservices__UpdateResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->Update(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::Cancel(_qvnservices__Cancel* request,
    _qvnservices__CancelResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->Cancel(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::DeleteMedia(_qvnservices__DeleteMedia* request,
    _qvnservices__DeleteMediaResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->DeleteMedia(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::MoveFile(_qvnservices__MoveFile* request,
    _qvnservices__MoveFileResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->MoveFile(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::CreateMetadata(_qvnservices__CreateMetadata* request,
    _qvnservices__CreateMetadataResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->CreateMetadata(request, response) : -1;
}

int BasicHttpBinding_USCOREIMorvicServiceService::Reference(_qvnservices__Reference* request,
    _qvnservices__ReferenceResponse* response) {
  auto* handler = g_soapMessagesHandler.load();
  return handler ? handler->Reference(request, response) : -1;
}

}  // namespace job
