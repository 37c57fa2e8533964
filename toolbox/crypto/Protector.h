#pragma once

#include <optional>
#include <string>
#include <string_view>

// Stored passwords, protected for the current user: libsodium's secretbox
// under a random key of 32 bytes in "<data root>/protect/<uid>.key" (folder
// 0700, file 0600, owned by the user; a link or another owner is refused).
// The stored form is "qvnp1:" followed by base64 of nonce and box. Any other
// text is a plain value, taken as it is and protected when next stored.
namespace qvn::protect {

inline constexpr std::string_view kPrefix = "qvnp1:";

// The text begins with the protected form's prefix.
bool IsProtected(std::string_view stored);

// The stored form of `plain` ("" for ""); std::nullopt when the key cannot be
// made or read (logged): the caller then stores nothing.
std::optional<std::string> Protect(std::string_view plain);

// The plain text of a stored value: a plain value is its own text; a
// protected one is opened, or std::nullopt (logged by `place`, never by
// content) when it does not open with this user's key or is damaged.
std::optional<std::string> Unprotect(std::string_view stored, std::string_view place);

// A password as a record holds it: the plain text, and when the stored form
// did not open, that form, which is written back unchanged until the text is
// replaced, so a value this user cannot open is never lost.
class ProtectedText {
 public:
  ProtectedText() = default;
  // Reads a stored value (plain or protected); `place` names it in the log.
  void Load(std::string_view stored, std::string_view place);
  const std::string& Text() const { return m_text; }
  void SetText(std::string text);
  // What to store: the kept unopened form, else the protected text ("" when
  // it is empty or cannot be protected).
  std::string StoredForm() const;
  bool Unopened() const { return !m_unopened.empty(); }

 private:
  std::string m_text;
  std::string m_unopened;
};

}  // namespace qvn::protect
