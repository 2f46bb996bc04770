// The picture command (150): shows, moves and erases pictures over ID ranges and empties their
// queues of delayed operations.
#pragma once

struct EventContext;

bool RunPictureCommand(EventContext& context);
