// Reading Twitch chat lines: one tagged PRIVMSG with badges and emotes per iteration. A busy
// channel sends hundreds of lines a second; the aim is 200,000 a second (under 5 us a line), so
// that reading never holds up the chat thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "streaming/irc_message.h"

namespace {

std::vector<std::string> chat_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) {
        const std::string n = std::to_string(i);
        lines.push_back("@badge-info=subscriber/" + n + ";badges=moderator/1,subscriber/12,premium/1;client-nonce=a" +
                        n + ";color=#1E90FF;display-name=Viewer" + n +
                        ";emotes=25:0-4,24-28/1902:6-10/emotesv2_0123456789abcdef:12-22;first-msg=0;flags=;id=" +
                        "b3f9c2d4-1a2b-4c3d-8e9f-" + n +
                        ";mod=1;returning-chatter=0;room-id=12345678;subscriber=1;tmi-sent-ts=1700000000" + n +
                        ";turbo=0;user-id=9876" + n + ";user-type=mod :viewer" + n + "!viewer" + n + "@viewer" + n +
                        ".tmi.twitch.tv PRIVMSG #somechannel :Kappa Keepo CoolEmote12 Kappa message " + n +
                        " with some words");
    }
    return lines;
}

void BM_ParseTaggedPrivmsg(benchmark::State& state) {
    const auto lines = chat_lines();
    std::size_t i = 0;
    for (auto _ : state) {
        quillane::IrcLine line = quillane::parse_irc_line(lines[i++ % lines.size()]);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseTaggedPrivmsg);

}  // namespace
