// The exported functions: handle table, per-thread error codes, and the
// glue between PCM streams, the player and the encoder feed.
#include "bass_api.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../encode/encoder_feed.h"
#include "../encode/stereo_downmix.h"
#include "../io/file_source.h"
#include "../playback/early_probe.h"
#include "../playback/wave_out_player.h"
#include "../stream/pcm_stream.h"
#include "text_codec.h"

namespace audiolib {
namespace {

// Last result of an exported call on this thread, set by Fail and Ok; BASS_ErrorGetCode returns
// it.
thread_local int t_error = BASS_OK;
// What the last stream creator that failed found in its file (UTF-16).
thread_local std::wstring t_errorDetail;

// How long a pull waits for an encoder that is behind before it returns
// with nothing.
constexpr DWORD kEncoderRoomWaitMs = 50;

// One object per handle. It is held by shared_ptr so that a call holding it from Find keeps it
// alive while BASS_StreamFree takes it from the table.
struct StreamObject {
  std::mutex mutex;  // guards pcm, encoder and playBase against the player thread
  std::unique_ptr<PcmStream> pcm;
  DWORD flags = 0;
  DWORD ctype = 0;
  std::wstring path;
  std::string path8;
  EncoderFeed encoder;
  bool encoderStereo = false;   // the encoder gets the stream mixed down to two channels
  std::vector<int16_t> mixed;   // its last block, mixed down
  WaveOutPlayer player;
  bool started = false;    // BASS_ChannelPlay was called and not stopped
  uint64_t playBase = 0;   // stream position where the device started

  // Decode-only streams are pulled through BASS_ChannelGetData and never played.
  bool decodeOnly() const { return flags & BASS_STREAM_DECODE; }

  // Every PCM read passes here so that an encoder sees all of it. While
  // the encoder is behind, nothing is read: the caller is told 0 bytes and
  // asks again, its thread free in the meantime.
  size_t read(void* buf, size_t bytes) {
    // The lock stays held during the encoder wait, so other calls on this stream may wait up to
    // kEncoderRoomWaitMs.
    std::lock_guard<std::mutex> lock(mutex);
    // hasRoom is also true once the encoder's input has failed, so reading goes on without it.
    if (encoder.running() && !encoder.hasRoom(kEncoderRoomWaitMs)) return 0;
    size_t got = pcm->read(buf, bytes);
    if (got && encoder.running()) {
      if (encoderStereo) {
        // MixDownToStereo writes two samples per frame, which is frames * 4 bytes at 16 bits.
        const size_t frames = got / pcm->blockAlign();
        mixed.resize(frames * 2);
        MixDownToStereo(static_cast<const int16_t*>(buf), frames, pcm->channels(), mixed.data());
        encoder.write(mixed.data(), frames * 4);
      } else {
        encoder.write(buf, got);
      }
    }
    // The caller always gets the stream's own channel layout, even when the encoder got a stereo
    // mix.
    return got;
  }
};

// The handle table, the next handle, and whether BASS_Init succeeded.
struct Library {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<StreamObject>> streams;
  // Handles count up from here. A wrap to 0 restarts at 0x10000, so no handle is ever 0.
  DWORD nextHandle = 0x10000;
  bool initialised = false;
};

// Built on first use.
Library& Lib() {
  static Library lib;
  return lib;
}

// Records the error for this thread and passes the value through, so a call can write `return
// Fail(code, value)`.
template <typename T>
T Fail(int code, T value) {
  t_error = code;
  return value;
}

// Clears this thread's error and passes the value through.
template <typename T>
T Ok(T value) {
  t_error = BASS_OK;
  return value;
}

// Copies the shared_ptr under the table lock; returns null for an unknown handle.
std::shared_ptr<StreamObject> Find(DWORD handle) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  auto it = lib.streams.find(handle);
  if (it == lib.streams.end()) return nullptr;
  return it->second;
}

// Null gives an empty string; narrow text is converted from the ANSI code page.
std::wstring WideOf(const void* text, bool unicode) {
  if (!text) return {};
  if (unicode) return static_cast<const wchar_t*>(text);
  const char* s = static_cast<const char*>(text);
  return textcodec::ToWide(s, std::strlen(s), textcodec::kAnsi);
}

// Shared body of the three creators. A failure leaves the object unregistered, and no handle is
// used up.
HSTREAM CreateStream(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, StreamKind kind,
                     DWORD ctype) {
  // Cleared first, so the detail describes only this call.
  t_errorDetail.clear();
  if (!file) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
  // Decode-only streams need no BASS_Init.
  if (!(flags & BASS_STREAM_DECODE) && !Lib().initialised) return Fail(BASS_ERROR_INIT, HSTREAM(0));
  auto obj = std::make_shared<StreamObject>();
  std::unique_ptr<ByteSource> source;
  if (mem) {
    // Memory streams take 1 byte up to 2^31 bytes, copied into the MemorySource.
    if (length == 0 || length > (QWORD(1) << 31)) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    source = std::make_unique<MemorySource>(std::string(static_cast<const char*>(file), size_t(length)));
  } else {
    // File streams open the whole file only.
    if (offset != 0 || length != 0) return Fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    obj->path = WideOf(file, flags & BASS_UNICODE);
    obj->path8 = textcodec::FromWide(obj->path, textcodec::kAnsi);
    source = OpenFileSource(obj->path);
    if (!source) return Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
  }
  OpenError error;
  std::string holds;
  // On failure Open fills `error` and `holds`, which become the error code and the thread's detail
  // text.
  obj->pcm = PcmStream::Open(std::move(source), kind, error, holds);
  if (!obj->pcm) {
    t_errorDetail = textcodec::ToWide(holds.data(), holds.size(), textcodec::kAnsi);
    return Fail(error == OpenError::Codec        ? BASS_ERROR_CODEC
                : error == OpenError::NoAudio    ? BASS_ERROR_EMPTY
                : error == OpenError::Incomplete ? BASS_ERROR_INCOMPLETE
                                                 : BASS_ERROR_FILEFORM,
                HSTREAM(0));
  }
  // Only these two flags are kept.
  obj->flags = flags & (BASS_STREAM_DECODE | BASS_UNICODE);
  // An ADTS stream reports AAC, whichever creator opened it.
  obj->ctype = obj->pcm->isAdts() ? BASS_CTYPE_STREAM_AAC : ctype;

  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  DWORD handle = lib.nextHandle++;
  if (lib.nextHandle == 0) lib.nextHandle = 0x10000;
  lib.streams[handle] = std::move(obj);
  return Ok(handle);
}

// Stops the device, remembering where it was.
void StopPlayer(StreamObject& s) {
  // Does nothing unless playing. The heard count is taken before stopping, and the stream is moved
  // back to it, so data decoded ahead of the device is read again on the next start. stop runs
  // before the mutex is taken, since the device's thread enters read, which locks it.
  if (!s.started) return;
  uint64_t heard = s.player.playedBytes();
  s.player.stop();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.started = false;
  uint64_t pos = std::min(s.playBase + heard, s.pcm->lengthBytes());
  s.pcm->seekBytes(pos);
}

// playBase is recorded before the device starts pulling. The callback holds a raw pointer, which
// stays valid because Release stops the player before the object can go.
bool StartPlayer(StreamObject& s) {
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.playBase = s.pcm->positionBytes();
  }
  StreamObject* self = &s;
  if (!s.player.start(s.pcm->rate(), s.pcm->channels(),
                      [self](void* buf, size_t bytes) { return self->read(buf, bytes); }))
    return false;
  // Set only when the device started.
  s.started = true;
  return true;
}

// Stops the device first, then ends any encoder under the stream's lock.
void Release(const std::shared_ptr<StreamObject>& s) {
  StopPlayer(*s);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->encoder.abort();
}

}  // namespace

}  // namespace audiolib

using namespace audiolib;

extern "C" {

// Fixed value; sets no error.
DWORD WINAPI BASS_GetVersion(void) { return BASS_VERSION_VALUE; }

int WINAPI BASS_ErrorGetCode(void) { return t_error; }

// Points into this thread's string, which the next stream creator on the thread clears or
// replaces.
const wchar_t* WINAPI BASS_ErrorGetDetail(void) { return t_errorDetail.c_str(); }

// Accepts devices -1..1. Calling it a second time fails until BASS_Free.
BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void* clsid) {
  Library& lib = Lib();
  if (lib.initialised) return Fail(BASS_ERROR_ALREADY, FALSE);
  if (device < -1 || device > 1) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  // Device 0 is "no sound": streams decode but nothing is heard.
  // A check BASS_PrepareInit started is waited for, even when this call
  // does not use its answer.
  const std::optional<bool> early = TakeEarlyWaveOutProbe(int(freq));
  // Device 0 skips the check. Otherwise the early probe's answer is used when there is one, else
  // the device is probed now.
  if (device != 0 && !(early ? *early : ProbeWaveOut(int(freq)))) return Fail(BASS_ERROR_DRIVER, FALSE);
  lib.initialised = true;
  return Ok(TRUE);
}

// Starts a device check in the background for BASS_Init to collect.
BOOL WINAPI BASS_PrepareInit(int device, DWORD freq) {
  if (device < -1 || device > 1) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  if (device == 0) return Ok(TRUE);  // no device to check
  if (!StartEarlyWaveOutProbe(int(freq))) return Fail(BASS_ERROR_MEM, FALSE);
  return Ok(TRUE);
}

// Also frees decode-only streams made without BASS_Init. It fails only when there was no BASS_Init
// and no stream exists.
BOOL WINAPI BASS_Free(void) {
  Library& lib = Lib();
  std::map<DWORD, std::shared_ptr<StreamObject>> streams;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised && lib.streams.empty()) return Fail(BASS_ERROR_INIT, FALSE);
    // Streams are taken out under the library lock and released outside it.
    streams.swap(lib.streams);
    lib.initialised = false;
  }
  for (auto& [handle, s] : streams) Release(s);
  return Ok(TRUE);
}

// Same path as BASS_MP4_StreamCreateFile; the file contents decide AAC or MP4.
HSTREAM WINAPI BASS_AAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  return CreateStream(mem, file, offset, length, flags, StreamKind::AacOrMp4, BASS_CTYPE_STREAM_MP4);
}

HSTREAM WINAPI BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  return CreateStream(mem, file, offset, length, flags, StreamKind::AacOrMp4, BASS_CTYPE_STREAM_MP4);
}

HSTREAM WINAPI BASS_ALAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  return CreateStream(mem, file, offset, length, flags, StreamKind::Mp4Alac, BASS_CTYPE_STREAM_ALAC);
}

// Taken out of the table first, so no later Find returns it, then released.
BOOL WINAPI BASS_StreamFree(HSTREAM handle) {
  std::shared_ptr<StreamObject> s;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.streams.find(handle);
    if (it == lib.streams.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    s = std::move(it->second);
    lib.streams.erase(it);
  }
  Release(s);
  return Ok(TRUE);
}

// Counts open streams whose wide path matches exactly, whatever flags they were opened with.
DWORD WINAPI BASS_StreamCountOfFile(const void* file, DWORD flags) {
  if (!file) return Fail(BASS_ERROR_ILLPARAM, DWORD(0));
  const std::wstring path = WideOf(file, flags & BASS_UNICODE);
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  DWORD count = 0;
  for (const auto& [handle, s] : lib.streams)
    if (s->path == path) ++count;
  return Ok(count);
}

// Byte positions only.
QWORD WINAPI BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
  std::lock_guard<std::mutex> lock(s->mutex);
  return Ok(QWORD(s->pcm->lengthBytes()));
}

// A playing stream reports what the device has played, clamped to the length.
QWORD WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
  if (s->started) {
    // What has been heard, not what has been decoded ahead of the device.
    uint64_t heard = s->player.playedBytes();
    std::lock_guard<std::mutex> lock(s->mutex);
    return Ok(QWORD(std::min(s->playBase + heard, s->pcm->lengthBytes())));
  }
  std::lock_guard<std::mutex> lock(s->mutex);
  return Ok(QWORD(s->pcm->positionBytes()));
}

// Playing streams are stopped, moved, and started again from the new place. A failed restart is
// reported in place of the seek's result.
BOOL WINAPI BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
  bool wasPlaying = s->started;
  if (wasPlaying) StopPlayer(*s);
  bool ok;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    ok = s->pcm->seekBytes(pos);
  }
  if (wasPlaying && !StartPlayer(*s)) return Fail(BASS_ERROR_DRIVER, FALSE);
  return ok ? Ok(TRUE) : Fail(BASS_ERROR_POSITION, FALSE);
}

// filename points into the stream's own strings, valid while the handle is open.
BOOL WINAPI BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  *info = BASS_CHANNELINFO{};
  info->freq = DWORD(s->pcm->rate());
  info->chans = DWORD(s->pcm->channels());
  info->flags = s->flags;
  info->ctype = s->ctype;
  info->origres = 16;
  info->filename = (s->flags & BASS_UNICODE) ? static_cast<const void*>(s->path.c_str())
                                             : static_cast<const void*>(s->path8.c_str());
  return Ok(TRUE);
}

BOOL WINAPI BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (!value) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  switch (attrib) {
    case BASS_ATTRIB_FREQ: *value = float(s->pcm->rate()); break;
    // Volume and pan are fixed values.
    case BASS_ATTRIB_VOL: *value = 1.0f; break;
    case BASS_ATTRIB_PAN: *value = 0.0f; break;
    default: return Fail(BASS_ERROR_ILLPARAM, FALSE);
  }
  return Ok(TRUE);
}

// Only decode-only streams are read this way.
DWORD WINAPI BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
  if (!s->decodeOnly()) return Fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
  // Requests with any of the top four bits set are refused.
  if (length & 0xF0000000u) return Fail(BASS_ERROR_NOTAVAIL, DWORD(-1));  // FFT and level requests
  if (!buffer && length) return Fail(BASS_ERROR_ILLPARAM, DWORD(-1));
  size_t got = s->read(buffer, length);
  // 0 bytes can mean the encoder is behind. ENDED is reported only when the stream really has
  // ended and a whole block was asked for.
  if (got == 0 && length >= s->pcm->blockAlign()) {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->pcm->ended()) return Fail(BASS_ERROR_ENDED, DWORD(-1));
  }
  return Ok(DWORD(got));
}

// A decode stream is active until it ends; a played stream is active while its device plays.
DWORD WINAPI BASS_ChannelIsActive(DWORD handle) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
  if (s->decodeOnly()) {
    std::lock_guard<std::mutex> lock(s->mutex);
    return Ok(s->pcm->ended() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING);
  }
  return Ok(s->started && s->player.playing() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED);
}

// Packet counts from the decoder: bad, good, and where the first bad one was found.
BOOL WINAPI BASS_ChannelGetDamage(DWORD handle, BASS_DAMAGEINFO* info) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  std::lock_guard<std::mutex> lock(s->mutex);
  info->bad = s->pcm->badPackets();
  info->good = s->pcm->goodPackets();
  info->firstBad = s->pcm->firstBadBytes();
  return Ok(TRUE);
}

BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (s->decodeOnly()) return Fail(BASS_ERROR_DECODE, FALSE);
  if (!Lib().initialised) return Fail(BASS_ERROR_INIT, FALSE);
  // A stream already playing is left as it is unless restart is set.
  if (s->started && s->player.playing() && !restart) return Ok(TRUE);
  // Also resets a stream whose device ran out, so it resumes from what was heard.
  StopPlayer(*s);  // also a stream that played to its end
  if (restart) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->pcm->seekBytes(0);
  }
  return StartPlayer(*s) ? Ok(TRUE) : Fail(BASS_ERROR_DRIVER, FALSE);
}

BOOL WINAPI BASS_ChannelStop(DWORD handle) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  StopPlayer(*s);
  return Ok(TRUE);
}

// The returned encoder handle is the stream handle itself.
DWORD WINAPI BASS_Encode_Start(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, DWORD(0));
  std::wstring command = WideOf(cmdline, flags & BASS_UNICODE);
  if (command.empty()) return Fail(BASS_ERROR_ILLPARAM, DWORD(0));
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->encoder.running()) return Fail(BASS_ERROR_ALREADY, DWORD(0));
  // The encoder is told only what is left from the current position. With a stereo mix, 6 channels
  // (12-byte blocks) and 1200 bytes left, it is told 100 frames, or 400 bytes.
  uint64_t rest = s->pcm->lengthBytes() - s->pcm->positionBytes();
  int channels = s->pcm->channels();
  s->encoderStereo = (flags & BASS_ENCODE_STEREO) && MixesDownToStereo(channels);
  if (s->encoderStereo) {
    rest = rest / s->pcm->blockAlign() * 4;
    channels = 2;
  }
  // Any failure to start the encoder process or its feed is reported as BASS_ERROR_CREATE.
  if (!s->encoder.start(command, s->pcm->rate(), channels, rest)) return Fail(BASS_ERROR_CREATE, DWORD(0));
  return Ok(DWORD(handle));
}

// Ends the input, waits for the encoder, and maps how it ended to an error code.
BOOL WINAPI BASS_Encode_Stop(DWORD handle) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->encoder.running()) return Fail(BASS_ERROR_HANDLE, FALSE);
  switch (s->encoder.finish()) {
    case EncoderOutcome::Finished: return Ok(TRUE);
    case EncoderOutcome::StoppedReading: return Fail(BASS_ERROR_ENCODER_INPUT, FALSE);
    default: return Fail(BASS_ERROR_ENCODER_EXIT, FALSE);
  }
}

// Closes the encoder's input once the queued data is through, but does not wait for it.
BOOL WINAPI BASS_Encode_EndInput(DWORD handle) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, FALSE);
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->encoder.running()) return Fail(BASS_ERROR_HANDLE, FALSE);
  s->encoder.endInput();
  return Ok(TRUE);
}

// Reports whether the encoder process is still alive, not whether a feed was started.
DWORD WINAPI BASS_Encode_IsActive(DWORD handle) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, DWORD(BASS_ACTIVE_STOPPED));
  std::lock_guard<std::mutex> lock(s->mutex);
  return Ok(DWORD(s->encoder.active() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED));
}

// Only the bytes still queued for the encoder can be asked for.
QWORD WINAPI BASS_Encode_GetCount(DWORD handle, DWORD count) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
  if (count != BASS_ENCODE_COUNT_QUEUE) return Fail(BASS_ERROR_ILLPARAM, QWORD(-1));
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->encoder.running()) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
  return Ok(QWORD(s->encoder.queued()));
}

// Gives 0 when no encoder is running.
DWORD WINAPI BASS_Encode_GetProcessId(DWORD handle) {
  auto s = Find(handle);
  if (!s) return Fail(BASS_ERROR_HANDLE, DWORD(0));
  std::lock_guard<std::mutex> lock(s->mutex);
  return Ok(s->encoder.processId());
}

}  // extern "C"
