#pragma once

// Which audio an encoder gets: a channel matrix routing source channels one
// to one (or silence), or a mix-down of weighted source channels.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok {
class ISampleContainer;
}

// A growable matrix; every row has ColumnCount() entries.
template <typename T>
class VrkMatrix {
 public:
  // Grows to hold (row, column) first, keeping every cell.
  T& At(std::uint32_t row, std::uint32_t column) {
    if (row >= m_rowCount || column >= m_columnCount) {
      const auto old = m_rows;
      Resize(std::max(m_rowCount, row + 1), std::max(m_columnCount, column + 1));
      for (std::size_t r = 0; r < old.size(); ++r)
        for (std::size_t c = 0; c < old[r].size(); ++c) m_rows[r][c] = old[r][c];
    }
    return m_rows[row][column];
  }
  const T& Get(std::uint32_t row, std::uint32_t column) const { return m_rows[row][column]; }
  // Sets both counts and clears every cell.
  void Resize(std::uint32_t rows, std::uint32_t columns) {
    m_rowCount = rows;
    m_columnCount = columns;
    m_rows.resize(rows);
    for (auto& r : m_rows) r.assign(columns, T{});
  }
  std::uint32_t RowCount() const { return m_rowCount; }
  std::uint32_t ColumnCount() const { return m_columnCount; }

 private:
  std::vector<std::vector<T>> m_rows;
  std::uint32_t m_rowCount = 0;
  std::uint32_t m_columnCount = 0;
};

// Gains (row: output channel, column: input channel) read once from the
// "AudioMixDown" XML; immutable afterwards.
class MixDownProcessor {
 public:
  explicit MixDownProcessor(VrkMatrix<float> gains) : m_gains(std::move(gains)) {}
  std::uint32_t OutputCount() const { return m_gains.RowCount(); }
  std::uint32_t InputCount() const { return m_gains.ColumnCount(); }
  const VrkMatrix<float>& Gains() const { return m_gains; }
  // One audio sample per output, each the weighted sum of the inputs.
  // Throws std::runtime_error for audio that is not PCM.
  std::shared_ptr<zok::ISampleContainer> Process(const std::shared_ptr<const zok::ISampleContainer>& frame) const;

 private:
  VrkMatrix<float> m_gains;
};

// Never fails: bad text gives a 0 x 0 matrix.
std::shared_ptr<MixDownProcessor> MakeMixDownProcessor(const std::string& xml);

// The channel matrix read from a text: every character but digits, blanks
// and '-' is a separator; empty when it holds no number.
std::vector<std::int32_t> ParseChannelMatrix(const std::string& text);

// Adds to `out` the frame's audio routed through the matrix (entry i is the
// source channel of output i, -1 silent). Routed outputs share the source
// data.
void RouteChannelMatrix(const std::shared_ptr<const zok::ISampleContainer>& frame,
                        const std::vector<std::int32_t>& matrix, zok::ISampleContainer& out);
