"""heat2d's runner: the pieces that start, watch and end heat2d's jobs."""
