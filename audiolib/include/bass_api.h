// The audio library's C interface: decoding streams from MP4/M4A/M4B/3GP and
// ADTS files (AAC, Apple Lossless), playback through the wave-out device,
// feeding a spawned encoder, in the calling convention of the BASS 2.4 API.
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long long QWORD;
typedef DWORD HSTREAM;  // a stream handle; 0 means failure

// BASS_GetVersion: 2.4 in the high 16 bits.
#define BASS_VERSION_VALUE 0x02040000u

// Flags of the stream creators.
#define BASS_UNICODE 0x80000000u        // the file name / command line is UTF-16
#define BASS_STREAM_DECODE 0x00200000u  // decode-only: samples are pulled with BASS_ChannelGetData

// Position modes.
#define BASS_POS_BYTE 0u

// Attributes.
#define BASS_ATTRIB_FREQ 1u
#define BASS_ATTRIB_VOL 2u
#define BASS_ATTRIB_PAN 3u

// BASS_ChannelIsActive results.
#define BASS_ACTIVE_STOPPED 0u
#define BASS_ACTIVE_PLAYING 1u
#define BASS_ACTIVE_PAUSED 3u

// Error codes (BASS_ErrorGetCode, per thread).
#define BASS_OK 0
#define BASS_ERROR_MEM 1        // out of memory
#define BASS_ERROR_FILEOPEN 2   // the file could not be opened
#define BASS_ERROR_DRIVER 3     // no output device could be opened
#define BASS_ERROR_HANDLE 5     // not a valid handle
#define BASS_ERROR_POSITION 7   // position outside the stream
#define BASS_ERROR_INIT 8       // BASS_Init has not been called
#define BASS_ERROR_ALREADY 14   // already initialised / encoder already started
#define BASS_ERROR_ILLPARAM 20  // an invalid parameter
#define BASS_ERROR_NOTAVAIL 37  // not available for this kind of stream
#define BASS_ERROR_DECODE 38    // the channel is (or is not) a decoding channel
#define BASS_ERROR_EMPTY 31     // the file holds no audio (no audio track, or one without samples)
#define BASS_ERROR_FILEFORM 41  // not a file of the format the creator reads
#define BASS_ERROR_CODEC 44     // the codec (or its configuration) is not supported
#define BASS_ERROR_ENDED 45     // the stream has ended
#define BASS_ERROR_ENCODER_INPUT 48  // the encoder stopped reading its input before the end
#define BASS_ERROR_ENCODER_EXIT 49   // the encoder ended with a failure exit code, or had to be ended
#define BASS_ERROR_CREATE 50    // the encoder process could not be started
#define BASS_ERROR_INCOMPLETE 51  // an MP4 file that ends before its movie box (index): an unfinished download
#define BASS_ERROR_UNKNOWN -1

// First three fields as the converter reads them; the rest describe the stream.
typedef struct BASS_CHANNELINFO {
  DWORD freq;    // sample rate in Hz
  DWORD chans;   // channel count
  DWORD flags;   // BASS_STREAM_DECODE, BASS_UNICODE as created; bit 0 (8-bit samples) always clear
  DWORD ctype;   // BASS_CTYPE_*
  DWORD origres; // bits per sample of the source
  DWORD plugin;
  DWORD sample;
  const void* filename;  // the file's name: UTF-16 when flags hold BASS_UNICODE, else 8-bit (system code
                         // page); empty for a stream from memory
} BASS_CHANNELINFO;

#define BASS_CTYPE_STREAM_AAC 0x10b00u
#define BASS_CTYPE_STREAM_MP4 0x10b01u
#define BASS_CTYPE_STREAM_ALAC 0x10e00u

DWORD WINAPI BASS_GetVersion(void);
BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void* clsid);
// Starts the device check of BASS_Init(device, freq, ...) on a thread of
// its own, so that it runs while the program does other work; the next
// BASS_Init waits for it and takes its answer (when made for the same rate)
// instead of opening the device itself. FALSE with BASS_ERROR_MEM when no
// thread could be started (GetLastError says why): BASS_Init then checks
// the device itself.
BOOL WINAPI BASS_PrepareInit(int device, DWORD freq);
BOOL WINAPI BASS_Free(void);
int WINAPI BASS_ErrorGetCode(void);
// After a stream creator failed with BASS_ERROR_CODEC: what the file holds
// where that is known ("AAC Main profile audio", "AC-3 audio"), else empty.
// Per thread, like the error code; valid until the thread's next creator.
const wchar_t* WINAPI BASS_ErrorGetDetail(void);

// The AAC and MP4 creators both read MP4 files with AAC and ADTS streams,
// told apart by content; the ALAC creator reads MP4 files with ALAC.
HSTREAM WINAPI BASS_AAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM WINAPI BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM WINAPI BASS_ALAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
BOOL WINAPI BASS_StreamFree(HSTREAM handle);
// How many streams made from the file `file` (its name exactly as it was
// given to a creator, UTF-16 with BASS_UNICODE in `flags`) are open now.
DWORD WINAPI BASS_StreamCountOfFile(const void* file, DWORD flags);

QWORD WINAPI BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL WINAPI BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
BOOL WINAPI BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
BOOL WINAPI BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
DWORD WINAPI BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
DWORD WINAPI BASS_ChannelIsActive(DWORD handle);
BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart);
// Frames of the source met so far that could not be decoded (they play as
// silence: a damaged file, or data written over with zeros) and frames that
// could; `firstBad` is the stream position in bytes where the first
// undecodable one starts.
typedef struct BASS_DAMAGEINFO {
  QWORD bad;
  QWORD good;
  QWORD firstBad;
} BASS_DAMAGEINFO;
BOOL WINAPI BASS_ChannelGetDamage(DWORD handle, BASS_DAMAGEINFO* info);
BOOL WINAPI BASS_ChannelStop(DWORD handle);

// Encoder feeding: `cmdline` is started with its standard input on a pipe
// that receives a WAV stream of everything BASS_ChannelGetData then returns;
// its header states the rest of the stream's length. The stream reaches the
// encoder through a feeding thread: while the encoder is behind (it reads
// slowly, stopped reading, or hangs), BASS_ChannelGetData returns 0 bytes
// after a short wait and the stream stays where it was. BASS_Encode_Stop
// closes that input, waits for the encoder and fails (BASS_ERROR_ENCODER_*)
// when it stopped reading early or did not end with exit code 0.
// A caller that must stay responsive ends the input with
// BASS_Encode_EndInput, asks BASS_Encode_IsActive until the encoder has
// ended, then collects the result with BASS_Encode_Stop. Freeing the stream
// while its encoder still runs ends the encoder at once.
typedef void(CALLBACK ENCODEPROC)(DWORD handle, DWORD channel, const void* buffer, DWORD length, void* user);
// With BASS_ENCODE_STEREO in `flags`, a stream of 3 to 8 channels reaches
// the encoder mixed down to two (centre and surrounds at -3 dB into their
// side, the LFE left out, scaled so that nothing clips); what
// BASS_ChannelGetData returns keeps every channel.
#define BASS_ENCODE_STEREO 0x01000000u
DWORD WINAPI BASS_Encode_Start(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user);
BOOL WINAPI BASS_Encode_Stop(DWORD handle);
// Closes the encoder's input without waiting for it.
BOOL WINAPI BASS_Encode_EndInput(DWORD handle);
// BASS_ACTIVE_PLAYING while the encoder process runs, else BASS_ACTIVE_STOPPED.
DWORD WINAPI BASS_Encode_IsActive(DWORD handle);
// BASS_ENCODE_COUNT_QUEUE: bytes given to the encoder that it has not read yet.
#define BASS_ENCODE_COUNT_QUEUE 3u
QWORD WINAPI BASS_Encode_GetCount(DWORD handle, DWORD count);
// The encoder's process id, 0 when none runs.
DWORD WINAPI BASS_Encode_GetProcessId(DWORD handle);

#ifdef __cplusplus
}
#endif
