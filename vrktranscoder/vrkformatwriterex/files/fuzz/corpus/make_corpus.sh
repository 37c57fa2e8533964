#!/bin/sh
# Seeds of the WAV configuration fuzz target: a map with the broadcast flag
# and an unterminated map of ten channels.
set -e
cd "$(dirname "$0")/wave_writer_config"
printf '<ChannelsMap>0 1;2 3;4</ChannelsMap><BWave>1</BWave>' > map_and_bwave
printf '<ChannelsMap>0 1 2 3 4 5 6 7 8 9' > long_group
