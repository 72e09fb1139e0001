# Sourced by the whole-program runs. Their limits only guard against a hang,
# so they are generous; a slow build (sanitizers, a small machine) raises them
# all by the whole factor in COVERMAP_TEST_TIME_SCALE.
scale=${COVERMAP_TEST_TIME_SCALE:-1}
case "$scale" in
  '' | *[!0-9]* | 0) echo "COVERMAP_TEST_TIME_SCALE must be a positive whole number, not '$scale'"; exit 1 ;;
esac
# limit SECONDS: SECONDS times the scale.
limit() { echo $(( $1 * scale )); }
