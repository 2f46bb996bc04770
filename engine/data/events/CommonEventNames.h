// The common events by name: the name map that calls by name and the text query look events
// up in, and the ".common" files already inserted into the list with the index of the first
// event each one brought. Both start empty again whenever CommonEvent.dat is read anew.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/data/events/CommonEvent.h"

// Common-event name -> index in the common-event list.
std::map<std::string, std::int32_t>& CommonEventNameMap();
// ".common" file name (as the game named it) -> index of the first event it brought.
std::map<std::string, std::int32_t>& InsertedCommonEventFiles();

// Empties both maps.
void ClearCommonEventNameMaps();
// Maps the name of every named event of the list to its index, in list order, so that of two
// events with the same name the later one is found. Events without a name are left out.
// Entries already in the map stay unless an event of the list takes their name; whoever reads
// the file anew empties the maps first.
void RebuildCommonEventNameMap(const CommonEventList& events);
void RebuildCommonEventNameMap();

// The index of the event of that name; false when no event has it.
bool FindCommonEventByName(const std::string& name, std::int32_t& index);
