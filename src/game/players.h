// The players file: one fixed-size record per caller, 50 of them, holding the caller's money,
// best amount, the deals made on the last day played and that day's date. It gives the game its
// daily rhythm: so many deals a day, money kept from day to day within a month, and everyone
// starting afresh in a new month.
//
// Several nodes may run the game over one file. Every write takes the file's lock, reads the
// file as it is now, applies this caller's change to the caller's own record (found by name, or
// a free one), and replaces the whole file through a flushed temporary file; no lock on the
// file is ever held while a key is awaited.
#pragma once

#include <cstdint>

#include "game/players_file.h"

namespace zando {

PLAYERARRAY& USER();
// Index 1..50 of the caller's record; 0 until READDATA has chosen one.
uint8_t& CURUSER();
// The players file did not exist when this game started.
bool& NEWDATAFILE();

// At every game's start (from INITIALIZE, after the name is known and PLAYERPOINTS holds the
// starting money): loads the file, finds or makes the caller's record, sets PLAYERPOINTS and
// TURNS for the day and greets a returning caller.
void READDATA();
void ASSIGNDATA();
// A new record for the caller, saved at once (with the clear INITPLAYERDATA put off).
void NEWPLAYER();
// Frees every record in memory for a new file or the first call of a new month; the save of
// the NEWPLAYER that follows frees them in the file too.
void INITPLAYERDATA();
// At a game's end: stores the caller's money and turns, raises the best amount (and sets
// ZANDO_WON) when the game ended above it after a deal made today.
void SAVEDATA();
// During a game: stores the caller's money and turns (and the day) without touching the best
// amount or ZANDO_WON, so that a dropped line keeps what was lost. Does nothing until READDATA
// has set the game's money and turns from the caller's record (or made a new record). When
// other nodes are saving, the node before this one may make the save in its own write.
void SAVEPROGRESS();
// SAVEPROGRESS once the answer being drawn has left for the caller (at the next FLUSHOUTPUT,
// idle wait or key read, so always before the door reads another key): the caller sees a
// settled deal without waiting for the disk or for other nodes' saves. Any save before then
// takes its place; the end of the call saves it all the same.
void SAVEPROGRESS_AFTER_ANSWER();

// Frees every record as the first call of a new month does: names "nobody", money, turns and
// best amount 0; the dates stay, so that the month counts as begun.
void free_players(PLAYERARRAY& table);
// The month rule of the first returning caller of a month: when no record (free ones included)
// carries `month`, every record is freed. True when it was.
bool players_start_month(PLAYERARRAY& table, uint16_t month);

// Back to the load state (tests).
void reset_players();

}  // namespace zando
