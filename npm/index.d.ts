// The package's types for `import`: those of index.d.cts, and the default export that the ES
// module adds.
import * as quarvel from './index.cjs';

export * from './index.cjs';
export default quarvel;
