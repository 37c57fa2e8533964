#pragma once

namespace job {
class _qvnservices__Transfer;
class _qvnservices__TransferResponse;
class _qvnservices__Grab;
class _qvnservices__GrabResponse;
class _qvnservices__Update;
class _qvnservices__UpdateResponse;
class _qvnservices__Cancel;
class _qvnservices__CancelResponse;
class _qvnservices__DeleteMedia;
class _qvnservices__DeleteMediaResponse;
class _qvnservices__MoveFile;
class _qvnservices__MoveFileResponse;
class _qvnservices__CreateMetadata;
class _qvnservices__CreateMetadataResponse;
class _qvnservices__Reference;
class _qvnservices__ReferenceResponse;
}  // namespace job

// The eight operations of the job service. Each returns 0, or the engine's
// error code after setting a fault on the context that the request's and the
// response's back-pointer name. The request is null when the body held no
// request element of that name. Calls come from several workers at once.
class COvxGbSOAPMessagesHandler {
 public:
  virtual ~COvxGbSOAPMessagesHandler() = default;
  virtual int Transfer(job::_qvnservices__Transfer*, job::_qvnservices__TransferResponse*) { return 0; }
  virtual int Grab(job::_qvnservices__Grab*, job::_qvnservices__GrabResponse*) { return 0; }
  virtual int Update(job::_qvnservices__Update*, job::_qvnservices__UpdateResponse*) { return 0; }
  virtual int Cancel(job::_qvnservices__Cancel*, job::_qvnservices__CancelResponse*) { return 0; }
  virtual int DeleteMedia(job::_qvnservices__DeleteMedia*, job::_qvnservices__DeleteMediaResponse*) { return 0; }
  virtual int MoveFile(job::_qvnservices__MoveFile*, job::_qvnservices__MoveFileResponse*) { return 0; }
  virtual int CreateMetadata(job::_qvnservices__CreateMetadata*, job::_qvnservices__CreateMetadataResponse*) {
    return 0;
  }
  virtual int Reference(job::_qvnservices__Reference*, job::_qvnservices__ReferenceResponse*) { return 0; }
  // Told by the service host after each start or stop of the service.
  virtual void OnServiceStatusChanged() {}
};
