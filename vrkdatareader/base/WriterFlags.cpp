/*
 * Derives writer decisions from a destination's configuration: a range test on the type number,
 * and an option mask built from independent bits.
 */
#include "vrkdatareader/base/WriterFlags.h"

bool IsVrkWriterType(int32_t writerType) { return writerType >= 3 && writerType <= 5; }

int32_t GetQTWriterFlags(const IFormatWriterConfigView& config) {
  int32_t flags = 0;
  if (config.GetWriterType() == 2) flags |= 0x01;
  if (config.GetEffectiveAudioBits() == 24) flags |= 0x02;
  if (!config.IsBigEndianAudio()) flags |= 0x04;
  if (config.IsSingleAudioFile()) flags |= 0x08;
  if (config.IsAsyncWrite()) flags |= 0x10;
  return flags;
}
