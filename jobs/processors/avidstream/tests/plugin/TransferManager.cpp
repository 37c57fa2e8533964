// A stand-in transfer-manager library for the loader tests: the four
// entries, less the one named by QVN_TM_OMIT (1 to 4).
#ifndef QVN_TM_OMIT
#define QVN_TM_OMIT 0
#endif

#define QVN_TM_ENTRY extern "C" __attribute__((visibility("default")))

#if QVN_TM_OMIT != 1
QVN_TM_ENTRY int RequestTransferXML(const char*, void** handle) {
  if (handle != nullptr) *handle = nullptr;
  return 1;
}
#endif
#if QVN_TM_OMIT != 2
QVN_TM_ENTRY int TransferStatus(void*, int* status) {
  if (status != nullptr) *status = 2;
  return 2;
}
#endif
#if QVN_TM_OMIT != 3
QVN_TM_ENTRY int CancelTransfer(void*) { return 3; }
#endif
#if QVN_TM_OMIT != 4
QVN_TM_ENTRY int ReleaseHandle(void*) { return 4; }
#endif
