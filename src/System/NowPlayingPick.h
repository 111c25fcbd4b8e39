// Which of several players' tracks the now-playing source shows: one rule, shared by the helper and the
// source's players path.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace zembrio {

// None of an empty list; otherwise the first, replaced by each later track that is playing while the best
// so far is not, or that is as playing as it and was updated later. Equal times keep the earlier track.
template <typename Track, typename Playing, typename UpdatedAt>
std::optional<std::size_t> pickTrack(const std::vector<Track>& tracks, Playing playing, UpdatedAt updatedAt)
{
    if (tracks.empty())
        return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        bool candidatePlays = playing(tracks[i]);
        bool bestPlays = playing(tracks[best]);
        if (candidatePlays != bestPlays) {
            if (candidatePlays)
                best = i;
        } else if (updatedAt(tracks[i]) > updatedAt(tracks[best])) {
            best = i;
        }
    }
    return best;
}

} // namespace zembrio
