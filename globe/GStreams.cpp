/*
 * Byte streams over a growable memory block, a fixed caller buffer or a file opened for reading,
 * with a writer and a reader that encode values on any of them. Numbers go least significant byte
 * first, strings behind a 1-, 2- or 4-byte length, and lat-long points as 16-bit coarse steps or
 * 32-bit values. The reader checks Remaining before reading, so a short or corrupt stream raises
 * rather than yielding half a value.
 */
#include "globe/GStreams.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace vtr {

int64_t TGStream::Remaining() const
{
  // Clamped at 0: with Size 10 and Position 12 it gives 0, not -2, so RequireBytes refuses any
  // positive count.
  return std::max<int64_t>(0, Size() - Position());
}

// ---------------------------------------------------------------------------------------------
// TGMemoryStream

int64_t TGMemoryStream::Read(void* buffer, int64_t count)
{
  // n is the bytes left, cut to count and never below 0: Size 10, position 8, count 5 gives 2;
  // position 12 or a negative count gives 0, so nothing is copied and the position stays.
  const int64_t n = std::clamp<int64_t>(Size() - FPosition, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TGMemoryStream::Write(const void* buffer, int64_t count)
{
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  // Writing past the end grows the block to the new end: Size 10, position 8, count 5 makes it 13
  // bytes.
  if (end > Size()) FBytes.resize(static_cast<size_t>(end));
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TGMemoryStream::Clear()
{
  FBytes.clear();
  FPosition = 0;
}

// ---------------------------------------------------------------------------------------------
// TGBufferStream

TGBufferStream::TGBufferStream(void* buffer, int64_t size)
    : FWritable(static_cast<uint8_t*>(buffer)), FBuffer(static_cast<const uint8_t*>(buffer)),
      FSize(std::max<int64_t>(size, 0))
{
}

// A negative size counts as 0, so Read returns nothing and any write of a byte or more raises
// overflow.
TGBufferStream::TGBufferStream(const void* buffer, int64_t size)
    : FBuffer(static_cast<const uint8_t*>(buffer)), FSize(std::max<int64_t>(size, 0))
{
}

int64_t TGBufferStream::Read(void* buffer, int64_t count)
{
  if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FBuffer + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TGBufferStream::Write(const void* buffer, int64_t count)
{
  if (FPosition < 0 || count < 0 || FPosition + count <= 0) return 0;
  // The whole write is refused rather than cut: size 8, position 6, count 4 raises and writes
  // nothing. Overflow is checked first, so an overlong write to a read-only buffer reports
  // overflow.
  if (FPosition + count > FSize) throw EGException("TGBufferStream.Write: Buffer overflow");
  if (!FWritable) throw EGException("TGBufferStream.Write: stream is read-only");
  std::memcpy(FWritable + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

// ---------------------------------------------------------------------------------------------
// TGFileStream

TGFileStream::TGFileStream(const std::string& fileName)
{
  // stdio buffers the small reads of the stream coders.
  FFile = std::fopen(fileName.c_str(), "rb");
  if (!FFile) throw EGException("Cannot open " + fileName + ": " + std::strerror(errno));
  // The size is taken once, by seeking to the end and back; bytes added to the file later lie
  // beyond FSize and are never read.
  if (fseeko(FFile, 0, SEEK_END) != 0 || (FSize = ftello(FFile)) < 0 ||
      fseeko(FFile, 0, SEEK_SET) != 0) {
    // errno is copied before fclose, which may change it.
    const std::string reason = std::strerror(errno);
    std::fclose(FFile);
    throw EGException("Cannot open " + fileName + ": " + reason);
  }
}

TGFileStream::~TGFileStream()
{
  // The constructor throws when fopen fails, so a destroyed stream always has a file to close.
  std::fclose(FFile);
}

int64_t TGFileStream::Read(void* buffer, int64_t count)
{
  if (count <= 0 || FPosition >= FSize) return 0;
  // FFilePosition is where stdio stands; a seek happens only when FPosition was moved elsewhere,
  // so runs of small reads stay in the stdio buffer. A failed seek returns 0, which TGStreamReader
  // raises as end of stream.
  if (FFilePosition != FPosition) {
    if (fseeko(FFile, FPosition, SEEK_SET) != 0) return 0;
    FFilePosition = FPosition;
  }
  const auto n = static_cast<int64_t>(
      std::fread(buffer, 1, static_cast<size_t>(std::min(count, FSize - FPosition)), FFile));
  FPosition += n;
  FFilePosition = FPosition;
  return n;
}

int64_t TGFileStream::Write(const void* buffer, int64_t count)
{
  (void)buffer;
  (void)count;
  // The file is opened "rb": nothing is written, and a TGStreamWriter over it raises "write
  // failed".
  return 0;
}

// ---------------------------------------------------------------------------------------------
// TGStreamWriter

namespace {

// Fixed-size values, least significant byte first.
template <typename U> void WriteLE(TGStreamWriter& w, U value)
{
  uint8_t b[sizeof(U)];
  PutLE(b, value);
  w.WriteBuffer(b, sizeof(U));
}

template <typename U> U ReadLE(TGStreamReader& r)
{
  uint8_t b[sizeof(U)];
  r.ReadBuffer(b, sizeof(U));
  return GetLE<U>(b);
}

// n bytes of text, refused before allocating when the stream cannot hold them.
std::string ReadText(TGStreamReader& r, int64_t n)
{
  // Checked before the string is made: a corrupt length of 2,000,000,000 on a short stream raises
  // instead of allocating that much.
  r.RequireBytes(n);
  std::string s(static_cast<size_t>(n), '\0');
  r.ReadBuffer(s.data(), n);
  return s;
}

} // namespace

void TGStreamWriter::WriteBuffer(const void* buffer, int64_t size)
{
  if (size <= 0) return;
  // Any short write raises; a size of 0 or less writes nothing and succeeds.
  if (FDataStream->Write(buffer, size) != size) throw EGException("TGStreamWriter: write failed");
}

void TGStreamWriter::WriteBoolean(bool value)
{
  // Stored as the byte 'T' or 'F'; ReadBoolean takes any byte but 'T' as false.
  WriteByte(value ? 'T' : 'F');
}
void TGStreamWriter::WriteByte(uint8_t value)
{
  WriteBuffer(&value, 1);
}
void TGStreamWriter::WriteShortInt(int8_t value)
{
  WriteByte(static_cast<uint8_t>(value));
}

void TGStreamWriter::WriteWord(uint16_t value)
{
  WriteLE(*this, value);
}

void TGStreamWriter::WriteSmallInt(int16_t value)
{
  WriteWord(static_cast<uint16_t>(value));
}

void TGStreamWriter::WriteCardinal(uint32_t value)
{
  WriteLE(*this, value);
}

void TGStreamWriter::WriteInteger(int32_t value)
{
  WriteCardinal(static_cast<uint32_t>(value));
}

void TGStreamWriter::WriteInt64(int64_t value)
{
  WriteLE(*this, static_cast<uint64_t>(value));
}

void TGStreamWriter::WriteDouble(double value)
{
  WriteLE(*this, std::bit_cast<uint64_t>(value));
}

void TGStreamWriter::WriteString(const std::string& text)
{
  // A two-byte length, then the bytes: "hello" takes 7 bytes, 05 00 then the text.
  if (text.size() > 0xFFFF)
    throw EGException("TGStreamWriter.WriteString: text of " + std::to_string(text.size()) +
                      " bytes exceeds 65535");
  WriteWord(static_cast<uint16_t>(text.size()));
  WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TGStreamWriter::WriteLongString(const std::string& text)
{
  // A signed 32-bit length: ReadLongString refuses a negative one, so the length must stay below
  // 2^31.
  if (text.size() > 0x7FFFFFFF) throw EGException("TGStreamWriter.WriteLongString: text too long");
  WriteInteger(static_cast<int32_t>(text.size()));
  WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TGStreamWriter::WriteShortString(const std::string& text)
{
  if (text.size() > 0xFF)
    throw EGException("TGStreamWriter.WriteShortString: text of " + std::to_string(text.size()) +
                      " bytes exceeds 255");
  WriteByte(static_cast<uint8_t>(text.size()));
  WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TGStreamWriter::WritePoint(const TGPoint& pt)
{
  WriteInteger(pt.X);
  WriteInteger(pt.Y);
}

void TGStreamWriter::WriteRect(const TGRect& r)
{
  WriteInteger(r.Left);
  WriteInteger(r.Top);
  WriteInteger(r.Right);
  WriteInteger(r.Bottom);
}

void TGStreamWriter::WriteMER(const TGMER& m)
{
  WriteInteger(m.iLongX);
  WriteInteger(m.iLatY);
  WriteInteger(m.iWidthX);
  WriteInteger(m.iHeightY);
}

void TGStreamWriter::WritePointLL(const TGPointLL& pt, bool bHeight, bool b16Bit)
{
  // Layout: lon, lat[, height], each int16 (value div 90,000) or int32.
  if (b16Bit) {
    // Division truncates toward zero, so detail below one kCoarseStep is lost: 2.5 steps is
    // written as 2 and read back as 2 steps, -2.5 as -2.
    WriteSmallInt(static_cast<int16_t>(pt.iLongX / kCoarseStep));
    WriteSmallInt(static_cast<int16_t>(pt.iLatY / kCoarseStep));
    if (bHeight) WriteSmallInt(static_cast<int16_t>(pt.iHeightZ / kCoarseStep));
  } else {
    WriteInteger(pt.iLongX);
    WriteInteger(pt.iLatY);
    if (bHeight) WriteInteger(pt.iHeightZ);
  }
}

// ---------------------------------------------------------------------------------------------
// TGStreamReader

void TGStreamReader::RequireBytes(int64_t count) const
{
  // Checked before any byte is taken: 3 bytes left and a count of 4 raises with the position
  // unmoved; a negative count always raises.
  if (count < 0 || Remaining() < count)
    throw EGException("TGStreamReader: unexpected end of stream");
}

void TGStreamReader::ReadBuffer(void* buffer, int64_t size)
{
  if (size <= 0) return;
  RequireBytes(size);
  // The stream may still deliver fewer bytes than Remaining promised, as a file stream does on a
  // failed seek; that raises too.
  if (FDataStream->Read(buffer, size) != size)
    throw EGException("TGStreamReader: unexpected end of stream");
}

bool TGStreamReader::ReadBoolean()
{
  return ReadByte() == 'T';
}

uint8_t TGStreamReader::ReadByte()
{
  uint8_t b = 0;
  ReadBuffer(&b, 1);
  return b;
}

int8_t TGStreamReader::ReadShortInt()
{
  return static_cast<int8_t>(ReadByte());
}

uint16_t TGStreamReader::ReadWord()
{
  return ReadLE<uint16_t>(*this);
}

int16_t TGStreamReader::ReadSmallInt()
{
  // Two's complement: the bytes FF FF read as 0xFFFF, then -1.
  return static_cast<int16_t>(ReadWord());
}

uint32_t TGStreamReader::ReadCardinal()
{
  return ReadLE<uint32_t>(*this);
}

int32_t TGStreamReader::ReadInteger()
{
  return static_cast<int32_t>(ReadCardinal());
}

int64_t TGStreamReader::ReadInt64()
{
  return static_cast<int64_t>(ReadLE<uint64_t>(*this));
}

double TGStreamReader::ReadDouble()
{
  return std::bit_cast<double>(ReadLE<uint64_t>(*this));
}

std::string TGStreamReader::ReadString()
{
  return ReadText(*this, ReadWord());
}

std::string TGStreamReader::ReadLongString()
{
  const int32_t n = ReadInteger();
  // A corrupt length with the top bit set is negative here and is refused before ReadText.
  if (n < 0) throw EGException("TGStreamReader: bad string length " + std::to_string(n));
  return ReadText(*this, n);
}

std::string TGStreamReader::ReadShortString()
{
  return ReadText(*this, ReadByte());
}

TGPoint TGStreamReader::ReadPoint()
{
  TGPoint p;
  p.X = ReadInteger();
  p.Y = ReadInteger();
  return p;
}

TGRect TGStreamReader::ReadRect()
{
  TGRect r;
  r.Left = ReadInteger();
  r.Top = ReadInteger();
  r.Right = ReadInteger();
  r.Bottom = ReadInteger();
  return r;
}

TGMER TGStreamReader::ReadMER()
{
  TGMER m;
  m.iLongX = ReadInteger();
  m.iLatY = ReadInteger();
  m.iWidthX = ReadInteger();
  m.iHeightY = ReadInteger();
  return m;
}

namespace {

int32_t CoarseToGU(int16_t v)
{
  // Multiplied in 64 bits so the product cannot overflow before the check; a result ClampToInt32
  // would change is refused rather than wrapped.
  const int64_t gu = static_cast<int64_t>(v) * kCoarseStep;
  if (gu != ClampToInt32(gu)) throw EGException("TGStreamReader: coordinate out of range");
  return static_cast<int32_t>(gu);
}

} // namespace

TGPointLL TGStreamReader::ReadPointLL(bool bHeight, bool b16Bit)
{
  // The whole point, at the size PointLLSize gives, is checked first, so a truncated point raises
  // before any field is consumed.
  RequireBytes(PointLLSize(bHeight, b16Bit));
  TGPointLL p;
  if (b16Bit) {
    // Longitude is wrapped by LongWrap64, not refused; latitude and height out of range raise
    // through CoarseToGU.
    p.iLongX = LongWrap64(static_cast<int64_t>(ReadSmallInt()) * kCoarseStep);
    p.iLatY = CoarseToGU(ReadSmallInt());
    if (bHeight) p.iHeightZ = CoarseToGU(ReadSmallInt());
  } else {
    // 32-bit values need no range check: longitude goes through LongWrap, latitude and height are
    // kept as read.
    p.iLongX = LongWrap(ReadInteger());
    p.iLatY = ReadInteger();
    if (bHeight) p.iHeightZ = ReadInteger();
  }
  return p;
}

} // namespace vtr
