#pragma once

// Every hook of the tree in one table: the process-wide makers, factories,
// readers and reporters (the static Set*/Install* setters), the options the
// program gives its job handler and processors, the rows of the processor
// table and the writers of the writer table. Each row names what fills it
// or, when nothing does, why and which later work will. Start-up logs the
// table and the job service refuses at once a job that needs an empty row.

#include <cstdint>
#include <string>
#include <vector>

#include "mediavocab/codes/QvnJobType.h"

namespace quorvane_app {

enum class HookKind {
  kSetter,     // a static Set*/Install* setter; `hook` is its qualified name
  kOption,     // a member of an options record; `hook` is "Record::member"
  kProcessor,  // a job type of the processor table; `jobType` names it
  kWriter,     // a writer class of the writer table; `hook` is its class name
};

struct HookRow {
  HookKind kind = HookKind::kSetter;
  std::string hook;
  std::string header;          // where it is declared, from the top of the tree
  std::string implementation;  // what the program installs; empty: nothing
  std::string whyEmpty;        // an empty row: what is missing and the work that fills it
  QvnJobType jobType = QvnJobType::kNone;  // processor rows
  // Job types that cannot run while the row is empty, and the status code
  // they are refused with.
  std::vector<QvnJobType> neededBy;
  int32_t refusalCode = 0;
  bool Filled() const { return !implementation.empty(); }
};

const std::vector<HookRow>& HookTable();
// The row of a hook, processor row of a job type, or writer; null when none.
const HookRow* FindHook(HookKind kind, const std::string& hook);
const HookRow* FindProcessorRow(QvnJobType jobType);

// "filled"/"EMPTY", the hook and what fills it or why it is empty.
std::string DescribeHook(const HookRow& row);

// One INFO line per row, on the program's main logger.
void LogHookTable();

}  // namespace quorvane_app
