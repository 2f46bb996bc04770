// Map files: the map's header, its three tile layers and its events with their pages.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/data/events/EventCommand.h"

class DataFileCursor;

struct MapHeader {
  std::string name;  // the UI text of "なし" until read
  std::u16string wideName;
  std::int32_t tilesetNumber = 0;
  std::int32_t width = 20;
  std::int32_t height = 15;
  std::int32_t eventCount = 0;

  MapHeader();
};

// The option bytes of a page. Every page of a map holds a few (three as a rule), so up to
// eight are held in place instead of in an allocation of their own; more are held as a
// vector's would be. Reads, compares and converts as a std::vector<std::uint8_t>.
class OptionBytes {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using reference = std::uint8_t&;
  using const_reference = const std::uint8_t&;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  OptionBytes() = default;
  explicit OptionBytes(std::size_t count) { resize(count); }
  OptionBytes(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.size()); }
  OptionBytes(const std::vector<std::uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }
  OptionBytes(const OptionBytes& other) { assign(other.data(), other.size_); }
  OptionBytes(OptionBytes&& other) noexcept { Take(other); }
  ~OptionBytes() { delete[] heap_; }

  OptionBytes& operator=(const OptionBytes& other) {
    if (this != &other) assign(other.data(), other.size_);
    return *this;
  }
  OptionBytes& operator=(OptionBytes&& other) noexcept {
    if (this != &other) {
      delete[] heap_;
      Take(other);
    }
    return *this;
  }
  OptionBytes& operator=(std::initializer_list<std::uint8_t> bytes) {
    assign(bytes.begin(), bytes.size());
    return *this;
  }
  OptionBytes& operator=(const std::vector<std::uint8_t>& bytes) {
    assign(bytes.data(), bytes.size());
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return heap_ ? heap_ : inPlace_; }
  const std::uint8_t* data() const { return heap_ ? heap_ : inPlace_; }
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }

  // Bytes added are zero.
  void resize(std::size_t count) {
    Reserve(count);
    if (count > size_) std::memset(data() + size_, 0, count - size_);
    size_ = static_cast<std::uint32_t>(count);
  }
  // count bytes copied from bytes, which may not lie in this list.
  void assign(const std::uint8_t* bytes, std::size_t count) {
    Reserve(count);
    if (count > 0) std::memcpy(data(), bytes, count);
    size_ = static_cast<std::uint32_t>(count);
  }

  std::vector<std::uint8_t> ToVector() const { return std::vector<std::uint8_t>(begin(), end()); }
  operator std::vector<std::uint8_t>() const { return ToVector(); }

  friend bool operator==(const OptionBytes& a, const OptionBytes& b) {
    return Same(a, b.data(), b.size());
  }
  friend bool operator==(const OptionBytes& a, const std::vector<std::uint8_t>& b) {
    return Same(a, b.data(), b.size());
  }

 private:
  static constexpr std::size_t kInPlace = 8;

  static bool Same(const OptionBytes& a, const std::uint8_t* bytes, std::size_t count) {
    return a.size_ == count && (count == 0 || std::memcmp(a.data(), bytes, count) == 0);
  }
  // Room for count bytes, the present ones kept.
  void Reserve(std::size_t count) {
    if (count <= capacity_) return;
    auto* fresh = new std::uint8_t[count];
    if (size_ > 0) std::memcpy(fresh, data(), size_);
    delete[] heap_;
    heap_ = fresh;
    capacity_ = static_cast<std::uint32_t>(count);
  }
  void Take(OptionBytes& other) {
    heap_ = other.heap_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    std::memcpy(inPlace_, other.inPlace_, kInPlace);
    other.heap_ = nullptr;
    other.size_ = 0;
    other.capacity_ = kInPlace;
  }

  std::uint8_t* heap_ = nullptr;  // null: the bytes are held in place
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInPlace;
  std::uint8_t inPlace_[kInPlace]{};
};

struct EventPage {
  std::int32_t graphicNumber = -1;
  std::string graphicFile;
  std::u16string wideGraphicFile;
  std::uint8_t direction = 2;
  std::uint8_t pattern = 1;
  std::uint8_t opacity = 255;
  std::uint8_t blendMode = 0;
  std::uint8_t startType = 0;
  // Per condition: bit 0 in use, high four bits the comparison.
  std::array<std::uint8_t, 4> conditionFlags{0x20, 0x20, 0x20, 0x20};
  std::array<std::int32_t, 4> conditionVariables{};
  std::array<std::int32_t, 4> conditionValues{};
  MoveRouteRecord moveRoute = DefaultPageMoveRoute();
  std::int32_t commandCount = 0;
  EventCommandList commandList = EventCommandList(1);  // one default command, made in place
  // Byte 2: additional reach of start type 4; byte 3: keep direction and pattern on change.
  OptionBytes pageOptions = OptionBytes(3);

  EventPage() = default;
  // A page without its default command and options, for a copy that is always assigned
  // from a real page before anything reads it (it then costs no allocation).
  struct Unfilled {};
  explicit EventPage(Unfilled) : commandList(), pageOptions() {}
};

struct MapEvent {
  std::int32_t eventId = -1;
  std::string name;
  std::u16string wideName;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t pageCount = 1;
  std::vector<std::uint8_t> eventOptions;
  std::vector<EventPage> pages{EventPage()};

  MapEvent() = default;
  // A record that starts without its default page (events read back from a save with more
  // events than the map, which never had one).
  struct WithoutPages {};
  explicit MapEvent(WithoutPages) : pageCount(0), pages() {}
};

// Tile number of a cell that holds no tile.
constexpr std::int32_t kNoTile = 100000;

// One column of a tile layer (its rows from the top). A map holds thousands of columns, so the
// reader carves all of them from one block, as it does a script's argument lists; a column
// grown by anyone else gets storage of its own.
using TileColumn = ArgumentList;

// The tile layers of a map, layers[l][x][y]: reads, writes and shapes as nested vectors do
// (layers and columns may be resized one by one), and converts to and compares with them.
class TileLayers {
 public:
  using Layer = std::vector<TileColumn>;
  using Plain = std::vector<std::vector<std::vector<std::int32_t>>>;
  using value_type = Layer;
  using size_type = std::size_t;
  using iterator = std::vector<Layer>::iterator;
  using const_iterator = std::vector<Layer>::const_iterator;

  TileLayers() = default;

  std::size_t size() const { return layers_.size(); }
  bool empty() const { return layers_.empty(); }
  Layer& operator[](std::size_t l) { return layers_[l]; }
  const Layer& operator[](std::size_t l) const { return layers_[l]; }
  iterator begin() { return layers_.begin(); }
  iterator end() { return layers_.end(); }
  const_iterator begin() const { return layers_.begin(); }
  const_iterator end() const { return layers_.end(); }
  void clear() { layers_.clear(); }
  void resize(std::size_t count) { layers_.resize(count); }
  void swap(TileLayers& other) noexcept { layers_.swap(other.layers_); }

  // count layers shaped and filled as layer; all their columns share one block.
  void assign(std::size_t count, const std::vector<std::vector<std::int32_t>>& layer);
  // count layers of width columns of height cells, all carved from one block and left
  // unfilled for the caller; the columns of a layer follow each other in the block.
  void Shape(std::size_t count, std::size_t width, std::size_t height);
  // The same with the cells carved from the arena given (which may hand out values that lie
  // in storage of its caller's, as a map's expanded body).
  void Shape(std::size_t count, std::size_t width, std::size_t height, ArgumentArena& arena);

  Plain ToPlain() const;
  operator Plain() const { return ToPlain(); }

  friend bool operator==(const TileLayers& a, const TileLayers& b) { return a.layers_ == b.layers_; }
  friend bool operator==(const TileLayers& a, const Plain& b);

 private:
  std::vector<Layer> layers_;
};

struct MapData {
  std::array<std::uint8_t, 5120> reserved{};
  MapHeader header;
  // layers[l][x][y]
  TileLayers layers;
  // Ascending event ID; equal IDs keep their file order.
  std::vector<MapEvent> events;

  MapData();
};

// Largest map the reader takes, in cells per layer (a 2048 x 2048 map) and in tiles along
// either side; larger sizes are not map data and are refused as unreadable.
constexpr std::int64_t kMaxMapCells = 2048 * 2048;
constexpr std::int32_t kMaxMapSide = 65536;
// Limit of the map name, event names and page graphic files, terminating zero included.
constexpr std::size_t kMapTextLimit = 512;

// Reads the map file at the data path + name into mapData. False when the file cannot be
// opened (a message, mapData untouched) or cannot be read as a map (a message, mapData
// emptied).
bool ReadMapFile(MapData& mapData, const std::string& name);
// The same over a file image in memory; name is the name as passed, for the messages.
bool ReadMapImage(MapData& mapData, std::vector<std::uint8_t> image, const std::string& path,
                  const std::string& name);

// Reads one page at the cursor; false when it is damaged (including a command count below 1).
// The command lists of one map share the storage given (see ReadCommandList).
bool ReadEventPage(DataFileCursor& cursor, EventPage& page, CommandListStorage* storage = nullptr);
// Reads an event's fields from its ID to its option bytes.
bool ReadMapEventHeader(DataFileCursor& cursor, MapEvent& event);

// Index of the first event with that ID, -1 when none.
std::int32_t FindMapEventIndex(const MapData& mapData, std::int32_t eventId);

// The appearance test of a page for the map event with ID eventNumber.
bool TestPageConditions(const EventPage& page, std::int32_t eventNumber,
                        const std::function<std::int32_t(std::int32_t)>& getVariable);
// The same through the wired variable store.
bool TestPageConditions(const EventPage& page, std::int32_t eventNumber);
