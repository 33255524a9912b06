// The end of every game as the caller sees it: the final score, the monthly hall of fame
// (entered when the score qualifies, saved with its bulletin, then shown), the offer of another
// game and the way back to the BBS.
#pragma once

#include <string_view>

#include "support/hall_of_fame.h"

namespace zando {

// Closes a game (the score is PLAYERPOINTS). TOPTITLE follows "- This Month's Top " in the
// bulletin; CANENTER lets the score into the hall of fame at all; SCORETYPE is ZEBS_CASH or
// ZEBS_POINTS; SCOREORDER is ZEBS_HIGHSCORE or ZEBS_LOWSCORE. On return ZEB_REPLAY is true only
// when the caller asked for another game.
void ENDGAME(std::string_view TOPTITLE, bool CANENTER, bool SCORETYPE, bool SCOREORDER);

}  // namespace zando
