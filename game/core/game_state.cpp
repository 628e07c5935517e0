/*
 * Holds the single shared GameStateRecord and small accessors for its shell fields.
 */
#include "game/core/game_state.h"

GameStateRecord GameState;

void ChangeScene(int scene) { GameState.SceneId = scene; }
void SetQuitRequested(int flag) { GameState.QuitRequested = flag ? 1 : 0; }
int IsQuitRequested() { return GameState.QuitRequested; }
// ExtraMode 2 (MY STAGES) matches neither case, so it is never final here.
bool IsFinalStage() {
    return (GameState.ExtraMode == 0 && GameState.StageIndex == LastNormalStage) ||
           (GameState.ExtraMode == 1 && GameState.StageIndex == LastExtraStage);
}

void ResetGameState() { GameState = GameStateRecord{}; }
