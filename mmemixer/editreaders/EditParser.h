#pragma once

// An edit-file reader: reads the file at a path and drives its handler.
class IEditParser {
 public:
  virtual ~IEditParser() = default;
  virtual void Parse(const char* pszPath) = 0;
};
