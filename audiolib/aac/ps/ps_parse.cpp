/*
 * Decodes parametric stereo payloads into quantisation indices per envelope. ReadPsData works on a
 * copy of the reader that is cut to the payload length. It reads or reuses the header, derives
 * envelope borders, and decodes IID, ICC and optional IPD/OPD deltas through codebooks built once.
 * It then pads the envelopes to the frame end and only then writes header and final envelope into
 * the state. HoldFrame turns that saved state into a one-envelope frame.
 */
#include "ps_parse.h"

#include <algorithm>

#include "../sbr/sbr_huffman.h"
#include "ps_tables.h"

namespace aac::ps {
namespace {

using sbr::Codebook;

enum BookId { kIidDefaultF, kIidDefaultT, kIidFineF, kIidFineT, kIccF, kIccT, kIpdF, kIpdT, kOpdF, kOpdT };

// The tables are built in kCodebookData order, which BookId indexes, each with its own lookup
// array.
struct Books {
  Codebook books[10];
  uint32_t lookup[10][sbr::kCodebookLookup];
  Books() {
    for (int b = 0; b < 10; ++b) {
      const CodebookData& d = kCodebookData[b];
      books[b] = sbr::MakeCodebook(d.codes, d.lengths, d.count, d.offset, lookup[b]);
    }
  }
};

const Codebook& Book(BookId id) {
  // A function-local static, so the ten codebooks are built on first use.
  static const Books books;
  return books.books[id];
}

// Reads `count` delta-coded values of one envelope. Frequency deltas start
// from 0, time deltas from `prev`. `wrap` > 0 keeps values modulo wrap;
// otherwise they must stay within [lo, hi].
bool ReadDeltas(BitReader& br, const Codebook& book, bool time, const int8_t* prev, int count,
                int lo, int hi, int wrap, int8_t* out) {
  int value = 0;
  for (int b = 0; b < count; ++b) {
    int delta = 0;
    if (!sbr::DecodeSymbol(br, book, delta)) return false;
    // Time deltas add to the previous envelope's same band; frequency deltas add to the previous
    // band, the first to 0. Example: frequency deltas 2, -1, 3 give 2, 1, 4.
    value = (time ? prev[b] : (b == 0 ? 0 : value)) + delta;
    if (wrap > 0) {
      // With wrap 8, a value of -1 becomes 7 and 9 becomes 1; this needs wrap to be a power of
      // two.
      value &= wrap - 1;
    } else if (value < lo || value > hi) {
      return false;
    }
    out[b] = int8_t(value);
  }
  return true;
}

}  // namespace

PsFrame HoldFrame(const PsParseState& state) {
  PsFrame out;
  out.numEnv = 1;
  out.borders[0] = kSlots - 1;
  out.ipdopd = state.lastIpdopd;
  std::copy(state.lastIid, state.lastIid + kMaxParBands, out.iid[0]);
  std::copy(state.lastIcc, state.lastIcc + kMaxParBands, out.icc[0]);
  std::copy(state.lastIpd, state.lastIpd + kMaxPhaseBands, out.ipd[0]);
  std::copy(state.lastOpd, state.lastOpd + kMaxPhaseBands, out.opd[0]);
  return out;
}

// Band counts use the mode modulo 3, so modes 3..5 share the counts of 0..2, while fineIid and
// mixingB index kModes by the full mode.
int PsHeader::iidBands() const { return kModes[iidMode % 3].parBands; }
int PsHeader::iccBands() const { return kModes[iccMode % 3].parBands; }
int PsHeader::phaseBands() const { return kModes[iidMode % 3].phaseBands; }
bool PsHeader::fineIid() const { return kModes[iidMode].fine; }
bool PsHeader::mixingB() const { return kModes[iccMode].mixingB; }
bool PsHeader::use34() const {
  // The 34-band layout is used when either enabled parameter has mode 2 or 5.
  return (enableIid && iidMode % 3 == 2) || (enableIcc && iccMode % 3 == 2);
}

bool ReadPsData(BitReader& in, size_t bits, PsParseState& state, PsFrame& f, size_t& used) {
  // A copy, so the caller's reader never moves; the bits consumed are reported through `used`
  // instead.
  BitReader br = in;
  const size_t start = br.pos;
  // Capping the end makes any read beyond the payload set overrun rather than consume following
  // data.
  if (br.pos + bits < br.sizeBits) br.sizeBits = br.pos + bits;
  used = 0;

  PsHeader h = state.header;
  if (br.bit()) {
    h.seen = true;
    h.enableIid = br.bit() != 0;
    if (h.enableIid) {
      h.iidMode = int(br.read(3));
      if (h.iidMode > 5) return false;
    }
    h.enableIcc = br.bit() != 0;
    if (h.enableIcc) {
      h.iccMode = int(br.read(3));
      if (h.iccMode > 5) return false;
    }
    h.enableExt = br.bit() != 0;
  }
  // Without a header in this or an earlier frame, no band counts are known.
  if (!h.seen) return false;

  const int frameClass = int(br.bit());
  const int coded = kNumEnvelopes[frameClass][br.read(2)];
  int borders[kMaxEnvelopes] = {};
  if (frameClass == 0) {
    // Fixed borders split the 32 slots evenly: two envelopes end at slots 15 and 31, four at 7,
    // 15, 23 and 31.
    for (int e = 0; e < coded; ++e) borders[e] = kSlots * (e + 1) / coded - 1;
  } else {
    for (int e = 0; e < coded; ++e) {
      borders[e] = int(br.read(5));
      // Each border must exceed the previous one, and the first may be 0.
      if (borders[e] <= (e ? borders[e - 1] : -1)) return false;
    }
  }

  // Decoded envelopes go to `f`; the previous envelope for time deltas is
  // the one before, or the last of the previous frame.
  PsFrame out;
  const int8_t zeros[kMaxParBands] = {};
  const bool fine = h.fineIid();
  const int iidMax = fine ? 15 : 7;
  if (h.enableIid) {
    for (int e = 0; e < coded; ++e) {
      const bool time = br.bit() != 0;
      // The first envelope's time deltas continue from the previous frame's last envelope, or from
      // zeros before any frame.
      const int8_t* prev = e ? out.iid[e - 1] : (state.haveLast ? state.lastIid : zeros);
      const Codebook& book = Book(fine ? (time ? kIidFineT : kIidFineF) : (time ? kIidDefaultT : kIidDefaultF));
      if (!ReadDeltas(br, book, time, prev, h.iidBands(), -iidMax, iidMax, 0, out.iid[e])) return false;
    }
  }
  if (h.enableIcc) {
    for (int e = 0; e < coded; ++e) {
      const bool time = br.bit() != 0;
      const int8_t* prev = e ? out.icc[e - 1] : (state.haveLast ? state.lastIcc : zeros);
      if (!ReadDeltas(br, Book(time ? kIccT : kIccF), time, prev, h.iccBands(), 0, 7, 0, out.icc[e]))
        return false;
    }
  }
  if (h.enableExt) {
    size_t count = br.read(4);
    // A count of 15 is an escape: eight more bits add to it.
    if (count == 15) count += br.read(8);
    size_t left = 8 * count;
    const size_t extEnd = br.pos + left;
    while (left > 7 && !br.overrun) {
      const int id = int(br.read(2));
      left -= 2;
      // Only extension id 0 carries IPD/OPD.
      if (id != 0) break;  // other extensions are skipped with the rest
      const size_t at = br.pos;
      out.ipdopd = br.bit() != 0;
      if (out.ipdopd) {
        for (int e = 0; e < coded; ++e) {
          const bool ipdTime = br.bit() != 0;
          const int8_t* prevIpd = e ? out.ipd[e - 1] : (state.lastIpdopd ? state.lastIpd : zeros);
          if (!ReadDeltas(br, Book(ipdTime ? kIpdT : kIpdF), ipdTime, prevIpd, h.phaseBands(), 0, 7, 8,
                          out.ipd[e]))
            return false;
          const bool opdTime = br.bit() != 0;
          const int8_t* prevOpd = e ? out.opd[e - 1] : (state.lastIpdopd ? state.lastOpd : zeros);
          if (!ReadDeltas(br, Book(opdTime ? kOpdT : kOpdF), opdTime, prevOpd, h.phaseBands(), 0, 7, 8,
                          out.opd[e]))
            return false;
        }
      }
      br.skip(1);  // reserved
      const size_t read = br.pos - at;
      // Reading past the declared extension bytes is rejected.
      if (read > left) return false;
      left -= read;
    }
    // The reader jumps to the declared end whatever was parsed.
    br.pos = extEnd;
    if (br.pos > br.sizeBits) br.overrun = true;
  }
  if (br.overrun) return false;

  // No envelopes: the last parameters hold for the whole frame.
  if (coded == 0) {
    // A frame with no envelopes repeats the saved parameters over all slots.
    out = HoldFrame(state);
  } else {
    out.numEnv = coded;
    for (int e = 0; e < coded; ++e) out.borders[e] = borders[e];
    // Variable borders that stop short of the frame end: the last
    // parameters continue to it.
    if (borders[coded - 1] < kSlots - 1) {
      // Example: variable borders ending at 20 get a copy of their last envelope ending at 31.
      out.borders[coded] = kSlots - 1;
      for (int b = 0; b < kMaxParBands; ++b) {
        out.iid[coded][b] = out.iid[coded - 1][b];
        out.icc[coded][b] = out.icc[coded - 1][b];
      }
      for (int b = 0; b < kMaxPhaseBands; ++b) {
        out.ipd[coded][b] = out.ipd[coded - 1][b];
        out.opd[coded][b] = out.opd[coded - 1][b];
      }
      out.numEnv = coded + 1;
    }
  }

  // Commit.
  const int last = out.numEnv - 1;
  // State changes only here, after every check has passed, so an early false return leaves it as
  // before.
  state.header = h;
  state.haveLast = true;
  state.lastIpdopd = out.ipdopd;
  for (int b = 0; b < kMaxParBands; ++b) {
    state.lastIid[b] = out.iid[last][b];
    state.lastIcc[b] = out.icc[last][b];
  }
  for (int b = 0; b < kMaxPhaseBands; ++b) {
    state.lastIpd[b] = out.ipd[last][b];
    state.lastOpd[b] = out.opd[last][b];
  }
  f = out;
  used = br.pos - start;
  return true;
}

}  // namespace aac::ps
