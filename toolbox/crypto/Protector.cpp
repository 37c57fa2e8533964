/*
 * Seals text with a key kept per user and data root, and opens it again. Protect encrypts with
 * libsodium's secretbox and returns a prefix followed by base64 text; Unprotect reverses this and
 * hands back text without the prefix as it is. Both get the key from UserKey, which checks the key
 * folder, reads or creates the key file and caches the result under a mutex. ProtectedText holds
 * one such value and keeps a stored form that could not be opened, so that saving does not lose
 * it.
 */
#include "toolbox/crypto/Protector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "toolbox/log/Loggers.h"

namespace fs = std::filesystem;

namespace qvn::protect {
namespace {

using Key = std::vector<unsigned char>;

using VrkTbx::Log::CoreLog;

std::string Errno() { return std::strerror(errno); }

class Fd {
 public:
  // Takes ownership of the descriptor. A negative one is accepted, so the result of a failed open
  // can be wrapped first and tested through get().
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The key folder: made 0700 when missing; an existing one must be a real
// folder of this user, and is narrowed to 0700 when wider.
bool CheckFolder(const fs::path& folder, std::string& why) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + folder.string() + ": " + Errno();
    return false;
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the next check instead of passing as
  // its target.
  if (::lstat(folder.c_str(), &st) != 0) {
    why = "cannot examine " + folder.string() + ": " + Errno();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = folder.string() + " is not a folder (a link or a file)";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    why = folder.string() + " belongs to another user";
    return false;
  }
  // Mode 0755 leaves 055 under the mask and is narrowed; 0700 leaves 0 and needs no chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    why = "cannot restrict " + folder.string() + " to its owner: " + Errno();
    return false;
  }
  return true;
}

// Reads an existing key file: a regular file of this user, no link, only
// the owner may read it, exactly the key's size.
std::optional<Key> ReadKeyFile(const fs::path& file, std::string& why) {
  // O_NOFOLLOW makes a link fail with ELOOP. The checks below ask the open descriptor, so they
  // concern the very file that is read, even if the name is replaced meanwhile.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    why = (errno == ELOOP ? file.string() + " is a link" : "cannot open " + file.string() + ": " + Errno());
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = file.string() + " is not a regular file";
    return std::nullopt;
  }
  if (st.st_uid != ::geteuid()) {
    why = file.string() + " belongs to another user";
    return std::nullopt;
  }
  // Refused, not narrowed as the folder is: others may have read the key already, and a chmod
  // would not undo that.
  if ((st.st_mode & 077) != 0) {
    why = file.string() + " may be read by other users (mode must be 0600)";
    return std::nullopt;
  }
  Key key(crypto_secretbox_KEYBYTES);
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  char extra;
  // Asks for one byte more than the key: only 0, the end of the file, is accepted, so a longer
  // file is refused like a shorter one.
  if (got != key.size() || ::read(fd.get(), &extra, 1) != 0) {
    why = file.string() + " does not hold a key of " + std::to_string(key.size()) + " bytes";
    return std::nullopt;
  }
  return key;
}

// Makes a new key: written to a fresh file (O_EXCL, 0600) and linked into
// place, so another process making its key at the same time either wins
// (we then read its key) or loses; nobody ever reads half a key.
std::optional<Key> CreateKeyFile(const fs::path& file, std::string& why) {
  Key key(crypto_secretbox_KEYBYTES);
  randombytes_buf(key.data(), key.size());
  fs::path temp = file;
  // The process id keeps processes apart, and g_keyMutex, held by UserKey, the threads of one
  // process. A leftover of the same name is removed first, as O_EXCL would fail on it.
  temp += ".new." + std::to_string(::getpid());
  ::unlink(temp.c_str());
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      why = "cannot create " + temp.string() + ": " + Errno();
      return std::nullopt;
    }
    // fsync comes before the link, so the final name is not given to data that is not yet on disk.
    if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd.get()) != 0) {
      why = "cannot write " + temp.string() + ": " + Errno();
      ::unlink(temp.c_str());
      return std::nullopt;
    }
  }
  // link fails when the name exists, whereas rename would replace a key with which values may
  // already be sealed.
  int rc = ::link(temp.c_str(), file.c_str());
  // Saved because the unlink below may change errno, and the cause decides between reading the
  // other's key and giving up.
  int err = errno;
  ::unlink(temp.c_str());
  if (rc == 0) return key;
  if (err == EEXIST) return ReadKeyFile(file, why);
  errno = err;
  why = "cannot place " + file.string() + ": " + Errno();
  return std::nullopt;
}

// Guards the cache in UserKey and the reading and making of the key file.
std::mutex g_keyMutex;

// This user's key for the current data root, made on first use.
std::optional<Key> UserKey() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    LOG4CXX_ERROR(CoreLog(), "Protector: libsodium cannot start");
    return std::nullopt;
  }
  std::lock_guard<std::mutex> guard(g_keyMutex);
  fs::path folder;
  try {
    folder = platform::DataRoot() / "protect";
    // Makes the parent alone; the folder itself is left to CheckFolder, which creates it with mode
    // 0700.
    fs::create_directories(folder.parent_path());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(CoreLog(), "Protector: no data root for the key: " << e.what());
    return std::nullopt;
  }
  fs::path file = folder / (std::to_string(::geteuid()) + ".key");
  static std::map<fs::path, Key> cache;
  std::error_code ec;
  // A cached key counts only while its file exists. The path is the map's key, so another data
  // root gets its own entry.
  if (auto it = cache.find(file); it != cache.end() && fs::exists(file, ec)) return it->second;
  std::string why;
  std::optional<Key> key;
  if (CheckFolder(folder, why)) {
    key = ReadKeyFile(file, why);
    // A new key is made only when nothing at all has the name, a dangling link included. A damaged
    // or refused file stays, since a new key could not open what the old one sealed.
    if (!key && !fs::exists(fs::symlink_status(file, ec))) key = CreateKeyFile(file, why);
  }
  if (!key) {
    LOG4CXX_ERROR(CoreLog(), "Protector: refusing the key: " << why);
    return std::nullopt;
  }
  cache[file] = *key;
  return key;
}

}  // namespace

// substr shortens to what is there, so a text shorter than the prefix compares unequal and does
// not throw.
bool IsProtected(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

std::optional<std::string> Protect(std::string_view plain) {
  if (plain.empty()) return std::string();
  auto key = UserKey();
  if (!key) return std::nullopt;
  // Laid out as nonce (24 bytes), authentication tag (16) and ciphertext: 5 bytes of text give 45.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key->data());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing zero byte: 45 bytes need 61, and the text keeps 60.
  text.resize(std::strlen(text.c_str()));
  return std::string(kPrefix) + text;
}

std::optional<std::string> Unprotect(std::string_view stored, std::string_view place) {
  if (!IsProtected(stored)) return std::string(stored);
  static const bool ready = sodium_init() >= 0;
  std::string_view body = stored.substr(kPrefix.size());
  // Room for the decoded bytes, rounded up: 60 characters give 48, enough for 45.
  std::vector<unsigned char> sealed(body.size() / 4 * 3 + 3);
  size_t len = 0;
  bool decoded = ready && sodium_base642bin(sealed.data(), sealed.size(), body.data(), body.size(), nullptr, &len,
                                            nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                 len >= crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (!decoded) {
    LOG4CXX_ERROR(CoreLog(), "Protector: the protected value of " << place << " is damaged; it reads empty");
    return std::nullopt;
  }
  auto key = UserKey();
  if (!key) {
    LOG4CXX_ERROR(CoreLog(), "Protector: no key to open the protected value of " << place);
    return std::nullopt;
  }
  // The check above makes len at least 40, so neither subtraction wraps: 45 leaves a box of 29 and
  // a text of 5.
  size_t boxLen = len - crypto_secretbox_NONCEBYTES;
  std::string plain(boxLen - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES, boxLen, sealed.data(),
                                 key->data()) != 0) {
    LOG4CXX_ERROR(CoreLog(), "Protector: the protected value of "
                                << place << " does not open with this user's key; it reads empty and is kept");
    return std::nullopt;
  }
  return plain;
}

void ProtectedText::Load(std::string_view stored, std::string_view place) {
  auto opened = Unprotect(stored, place);
  if (opened) {
    m_text = std::move(*opened);
    m_unopened.clear();
  } else {
    m_text.clear();
    m_unopened = std::string(stored);
  }
}

void ProtectedText::SetText(std::string text) {
  // After a failed Load m_text is empty, so setting an empty text returns here and keeps the
  // unopened form; any other text replaces it.
  if (text == m_text) return;  // an unchanged value keeps what it was stored as
  m_text = std::move(text);
  m_unopened.clear();
}

std::string ProtectedText::StoredForm() const {
  if (!m_unopened.empty()) return m_unopened;
  return Protect(m_text).value_or(std::string());
}

}  // namespace qvn::protect
